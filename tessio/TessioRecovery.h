#pragma once
// The analyser program keeps its work that no file holds as an editor keeps
// unsaved text: the capture not saved since it was taken (the analyser
// edition), or the generator's settings changed and not saved, with what is
// typed in its settings dialog while that is open (the generator edition).
// A recovery copy in the user's state folder is written a few seconds after
// each change and at SIGTERM, SIGHUP or SIGINT, removed once the work is saved or
// the user gives it up at the close; the next start offers the copies that
// programs which ended otherwise left, the newest first.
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

    // Opens this session's folder, starts the periodic copy and offers the
    // copies of sessions that ended (before the window shows: the offer's
    // box opens centred on the screen).
    void Start();
    // Writes the copy of the work not saved (unless it holds that already);
    // removes it once the work is saved. Whether the work is kept (a copy
    // holds it, or nothing is left unsaved).
    bool Sync();
    // SIGTERM, SIGHUP and SIGINT end the program with the work kept; when
    // no copy of it could be written, the signal closes the window as the
    // user's close does, with its question (a further signal while it is
    // asked ends the program).
    void CatchEndSignals();
    // Offers the ended sessions' copies of the edition's work, the newest
    // first (Yes restores it into the window, No deletes the copy, Cancel
    // keeps it for the next start); an older copy's offer names the copy
    // whose restored work it would replace.
    void Offer();
    // The window closed with the work settled (saved or given up): this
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
