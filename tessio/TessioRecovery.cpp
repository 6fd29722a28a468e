#include "tessio/TessioRecovery.h"

#include "analyser/core/AnalyserMessages.h"
#include "analyser/core/LAFile.h"
#include "analyser/forms/LAForm.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/forms/EndSignals.h"

#include <QTimer>

#include <functional>
#include <iostream>
#include <string>

namespace orlo {

namespace {

constexpr int CopyPeriodMs = 3000;
constexpr const char *CaptureKey = "capture";
constexpr const char *CaptureKind = "capture";

} // namespace

TTessioRecovery::TTessioRecovery(TLAForm &form, TAnalyser &a, std::filesystem::path root)
    : form_(form), a_(a), store_(std::move(root))
{
}

TTessioRecovery::~TTessioRecovery() = default;

std::filesystem::path TTessioRecovery::DefaultRoot() { return TRecoveryStore::DefaultRoot() / "tessio"; }

void TTessioRecovery::Start()
{
    std::string error;
    if (!store_.Open(&error)) {
        // Said once, on screen: which folder, and what is off.
        const std::string problem = NoPrivateFolderProblem();
        const std::string where = !store_.Root().is_absolute() && !problem.empty() ? problem : error;
        std::cerr << "Tessio: no recovery copy of the capture is kept: " << where << '\n';
        QTimer::singleShot(0, this, [this, where] {
            Prompt().Message(PromptKind::Warning, form_.Msg(AnalyserMsgLogicAnalyzer),
                             FillMessageText(form_.Msg(AnalyserMsgNoCaptureCopyKept), where), BtnOk);
        });
    }
    timer_ = new QTimer(this);
    timer_->setInterval(CopyPeriodMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        try {
            Sync();
        } catch (const std::exception &e) {
            std::cerr << "Tessio: " << e.what() << '\n';
        }
    });
    timer_->start();
    QTimer::singleShot(0, this, [this] {
        try {
            Offer();
        } catch (const std::exception &e) {
            std::cerr << "Tessio: " << e.what() << '\n';
        }
    });
}

bool TTessioRecovery::Sync()
{
    if (!a_.IsLAKind() || !a_.CaptureUnsaved) {
        if (hasCopy_)
            store_.Remove(CaptureKey);
        hasCopy_ = false;
        written_ = 0;
        return true;
    }
    if (!store_.IsOpen())
        return false;
    const std::vector<uint8_t> image = EncodeLAFile(a_);
    const std::string bytes(image.begin(), image.end());
    const size_t hash = std::hash<std::string>{}(bytes);
    if (hasCopy_ && hash == written_)
        return true;
    std::string error;
    if (store_.Write(CaptureKey, CaptureKind, CaptureKey, bytes, &error)) {
        hasCopy_ = true;
        written_ = hash;
        writeFailed_ = false;
        return true;
    }
    // Told once until a copy is written again.
    if (!writeFailed_) {
        std::cerr << "Tessio: recovery copy of the capture not written: " << error << '\n';
        Prompt().Message(PromptKind::Warning, form_.Msg(AnalyserMsgLogicAnalyzer),
                         form_.Msg(AnalyserMsgCaptureCopyNotWritten) + error, BtnOk);
    }
    writeFailed_ = true;
    return false;
}

void TTessioRecovery::CatchEndSignals()
{
    orlo::CatchEndSignals(&form_, "Tessio", [this](int) {
        if (Sync() || asking_)
            return true;
        // Asked as the close asks; the window's close ends the program.
        asking_ = true;
        QTimer::singleShot(0, this, [this] {
            form_.close();
            asking_ = false;
        });
        return false;
    });
}

void TTessioRecovery::Offer()
{
    if (!a_.IsLAKind())
        return;
    bool restored = false;
    for (TEndedSession &session : store_.EndedSessions()) {
        for (const TRecoveryCopy &copy : session.Copies()) {
            if (copy.Kind != CaptureKind)
                continue;
            const PromptButton b = Prompt().Message(
                PromptKind::Confirmation, form_.Msg(AnalyserMsgLogicAnalyzer),
                FillMessageText(form_.Msg(AnalyserMsgCaptureCopyFound), copy.Made) + "\n\n" +
                    form_.Msg(AnalyserMsgRestoreCapture),
                BtnYes | BtnNo | BtnCancel);
            if (b == BtnCancel)
                continue;
            if (b == BtnYes) {
                const std::vector<uint8_t> image(copy.Bytes.begin(), copy.Bytes.end());
                std::string why;
                if (DecodeLAFile(a_, image, &why) != LAReadResult::Ok) {
                    // Kept for another try; the user learns why.
                    Prompt().Message(PromptKind::Error, form_.Msg(AnalyserMsgError),
                                     form_.Msg(AnalyserMsgFileReadError) + " " + copy.File.string() + ": " + why,
                                     BtnOk);
                    continue;
                }
                // The restored capture is still to be saved.
                a_.CaptureUnsaved = true;
                form_.UpdateRunStopButtons();
                form_.FormResize();
                restored = true;
            }
            TEndedSession::Discard(copy);
        }
        session.RemoveIfEmpty();
    }
    // What was restored is this session's copy at once.
    if (restored)
        Sync();
}

void TTessioRecovery::End()
{
    if (timer_)
        timer_->stop();
    store_.Close();
}

} // namespace orlo
