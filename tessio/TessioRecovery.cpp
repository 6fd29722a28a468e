#include "tessio/TessioRecovery.h"

#include "analyser/core/AnalyserMessages.h"
#include "analyser/core/Generator.h"
#include "analyser/core/LAFile.h"
#include "analyser/forms/LAForm.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/forms/EndSignals.h"

#include <QTimer>

#include <functional>
#include <iostream>
#include <optional>
#include <string>

namespace orlo {

namespace {

constexpr int CopyPeriodMs = 3000;

// What each edition keeps and the texts that speak of it.
struct TKeptWork {
    const char *Kind; // the copy's kind, its key and its path
    uint16_t Found, Restore, NotWritten;
};

const TKeptWork *KeptWorkOf(const TAnalyser &a)
{
    static const TKeptWork capture{"capture", AnalyserMsgCaptureCopyFound, AnalyserMsgRestoreCapture,
                                   AnalyserMsgCaptureCopyNotWritten};
    static const TKeptWork generator{"generator", AnalyserMsgGeneratorCopyFound, AnalyserMsgRestoreGenerator,
                                     AnalyserMsgGeneratorCopyNotWritten};
    return a.IsLAKind() ? &capture : a.IsWGKind() ? &generator : nullptr;
}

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
    try {
        Offer();
    } catch (const std::exception &e) {
        std::cerr << "Tessio: " << e.what() << '\n';
    }
}

bool TTessioRecovery::Sync()
{
    const TKeptWork *work = KeptWorkOf(a_);
    if (!work)
        return true;
    bool unsaved = form_.WorkUnsaved();
    // The generator's settings dialog open: what its fields hold as typed,
    // though not applied yet.
    std::optional<TAnalyser> typed;
    if (const TWGSet *dialog = a_.IsWGKind() ? form_.findChild<TWGSet *>() : nullptr) {
        typed.emplace(a_);
        TakeTypedWGSetting(*typed, dialog->DialogValues());
        unsaved = unsaved || GeneratorSettingsImage(*typed) != GeneratorSettingsImage(a_);
    }
    if (!unsaved) {
        if (hasCopy_)
            store_.Remove(work->Kind);
        hasCopy_ = false;
        written_ = 0;
        return true;
    }
    if (!store_.IsOpen())
        return false;
    const std::vector<uint8_t> image = EncodeLAFile(typed ? *typed : a_);
    const std::string bytes(image.begin(), image.end());
    const size_t hash = std::hash<std::string>{}(bytes);
    if (hasCopy_ && hash == written_)
        return true;
    std::string error;
    if (store_.Write(work->Kind, work->Kind, work->Kind, bytes, &error)) {
        hasCopy_ = true;
        written_ = hash;
        writeFailed_ = false;
        return true;
    }
    // Told once until a copy is written again.
    if (!writeFailed_) {
        std::cerr << "Tessio: recovery copy of the " << work->Kind << " not written: " << error << '\n';
        Prompt().Message(PromptKind::Warning, form_.BoxCaption(), form_.Msg(work->NotWritten) + error, BtnOk);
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
    const TKeptWork *work = KeptWorkOf(a_);
    if (!work)
        return;
    // Every ended session's copies together, the newest first: an older
    // one's Yes would replace what the newer put back, and its offer says so.
    TEndedCopies ended = store_.GatherEndedCopies();
    std::string restoredMade; // the copy restored into the window
    for (const TRecoveryCopy &copy : ended.Copies) {
        if (copy.Kind != work->Kind)
            continue;
        std::string text = form_.Msg(work->Found) + "\n" + form_.Msg(AnalyserMsgCaptureCopyMadeAt) + copy.Made;
        if (copy.Older && !restoredMade.empty())
            text += "\n" + FillMessageText(form_.Msg(AnalyserMsgOlderCopyReplaces), restoredMade);
        const PromptButton b = Prompt().Message(PromptKind::Confirmation, form_.BoxCaption(),
                                                text + "\n\n" + form_.Msg(work->Restore), BtnYes | BtnNo | BtnCancel);
        if (b == BtnCancel)
            continue;
        if (b == BtnYes) {
            const std::vector<uint8_t> image(copy.Bytes.begin(), copy.Bytes.end());
            std::string why;
            if (DecodeLAFile(a_, image, &why) != LAReadResult::Ok) {
                // Kept for another try; the user learns why.
                Prompt().Message(PromptKind::Error, form_.Msg(AnalyserMsgError),
                                 form_.Msg(AnalyserMsgFileReadError) + " " + copy.File.string() + ": " + why, BtnOk);
                continue;
            }
            // The restored work is still to be saved.
            if (a_.IsWGKind())
                a_.GeneratorUnsaved = true;
            else
                a_.CaptureUnsaved = true;
            form_.ShowLoadedImage();
            restoredMade = copy.Made;
        }
        TEndedSession::Discard(copy);
    }
    ended.RemoveEmptySessions();
    // What was restored is this session's copy at once.
    if (!restoredMade.empty())
        Sync();
}

void TTessioRecovery::End()
{
    if (timer_)
        timer_->stop();
    store_.Close();
}

} // namespace orlo
