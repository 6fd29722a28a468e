#pragma once
// The analyser program keeps a capture that was never saved as an editor
// keeps unsaved text: a recovery copy in the user's state folder, written a
// few seconds after each capture and at SIGTERM, SIGHUP or SIGINT, removed once the
// capture is saved or the user gives it up at the close; the next start
// offers the copy that a program which ended otherwise left.
#include "ide/RecoveryStore.h"

#include <QObject>

#include <filesystem>
#include <memory>

class QTimer;

namespace orlo {

class TLAForm;
struct TAnalyser;

class TTessioRecovery : public QObject {
public:
    // root: the folder of the sessions' copies (tests give their own).
    TTessioRecovery(TLAForm &form, TAnalyser &a, std::filesystem::path root);
    ~TTessioRecovery() override;

    // The per-user folder of the program's copies.
    static std::filesystem::path DefaultRoot();

    // Opens this session's folder, starts the periodic copy and, once the
    // event loop runs, offers the copies of sessions that ended.
    void Start();
    // Writes the copy of a capture not saved (unless it holds that already);
    // removes it once the capture is saved. Whether the capture is kept (a
    // copy holds it, or nothing is left unsaved).
    bool Sync();
    // SIGTERM, SIGHUP and SIGINT end the program with the capture kept;
    // when no copy of it could be written, the signal closes the window as
    // the user's close does, with its question (a further signal while it
    // is asked ends the program).
    void CatchEndSignals();
    // Offers the ended sessions' copies (Yes restores the capture into the
    // window, No deletes the copy, Cancel keeps it for the next start).
    void Offer();
    // The window closed with the capture settled (saved or given up): this
    // session's folder goes.
    void End();

private:
    TLAForm &form_;
    TAnalyser &a_;
    TRecoveryStore store_;
    QTimer *timer_ = nullptr;
    size_t written_ = 0;
    bool hasCopy_ = false;
    bool writeFailed_ = false;
    bool asking_ = false;
};

} // namespace orlo
