#pragma once
// The update check of the IDE and of the driver libraries' settings dialogs.
//
// Over HTTPS, the update server (a setting) is asked for its mirror list
// (update/WEB.TXT, kept in the check's folder), then for the version list
// (update/EMU/UPDATE.TXT); when the server cannot be reached, every line of
// the kept mirror list is tried in turn. Entries "NAME, Vnnn" give the
// versions (nnn: decimal characters read as hexadecimal digits). The updater
// update/EMU/PXU.EXE is fetched with its signature file PXU.EXE.VSIG when
// the list names another updater version than expected, or when it is
// missing. When the program's own file has another version the user is asked,
// and the updater is started only when its signature verifies against the
// public key (a setting with a built-in default) and the version it signs is
// not older than the one this program expects; an unverified, older or
// missing updater is reported and nothing runs. What starts is a copy of the
// verified bytes in a fresh folder of the user's own, by its full path.
//
// PXU.EXE.VSIG: the version line "PXU.EXE, Vnnn" and a line feed, then the
// 64-byte Ed25519 signature of the updater's bytes followed by that line.
// (The version list is not signed; the signed line is what counts. A server
// may keep PXU.EXE.SIG, the signature of the bytes alone, for the programs
// built before: this one no longer reads it, since it signs no version and
// an older updater could be sent again with it.)
//
// Every answer is bounded: list answers and downloads have a size cap (a
// setting), downloads stream into a temporary file that replaces nothing
// until its length (and, for the updater, its signature) is right, and the
// whole check has a deadline (a setting). The network part runs on a thread
// of its own while the caller's thread shows a box with a cancel button.
#include "common/Messages.h"
#include "update/Launcher.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orlo {

// The maker's public key for the updater's signature: 32 bytes, hex.
inline constexpr const char *DefaultUpdatePublicKey =
    "71adb6aabf2f9e31bf8dc0ef7458bf287293da57b4e258a4a5c7ac9d53b846d9";

struct TUpdateSettings {
    std::string Host = std::string(DefaultUpdateHost); // host[:port], no scheme
    std::string PublicKey = DefaultUpdatePublicKey;    // Ed25519, 64 hex digits
    std::vector<std::filesystem::path> ExtraCaFiles;   // further trusted certificates (PEM)
    int TimeoutMs = 188888;                            // per request
    uint64_t MaxDownloadBytes = uint64_t(64) << 20;    // largest download kept
    int DeadlineMs = 300000;                           // the whole check
};

// Lists (mirror and version list) are held in memory and never larger.
inline constexpr uint64_t MaxListBytes = uint64_t(1) << 20;

// The settings from UserConfigDir()/update.ini ("Host=...", "PublicKey=...",
// "MaxDownload=bytes" and "Deadline=seconds" lines; others ignored),
// defaults for what it lacks or gives out of range.
TUpdateSettings LoadUpdateSettings();

// Who is checking: the IDE ("ORLOSTC.EXE", 285h), VSK_51 or VSK_ARM
// ("VSK_51.DLL" or "VSK_ARM.DLL", 160h).
struct TUpdateTarget {
    std::string OwnName;                  // the name in the version list, upper case
    uint32_t OwnVersion = 0;
    uint32_t UpdaterVersion = 0x310;      // the updater version this program expects
    std::filesystem::path Folder;         // WEB.TXT, PXU.EXE and PXU.EXE.VSIG (per user, a full path)
    std::filesystem::path ShippedFolder;  // a WEB.TXT shipped with the program, read when Folder has none
    std::filesystem::path OwnFile;        // the file the updater replaces
};

// The check's folder for a program: UserCacheDir()/update.
std::filesystem::path DefaultUpdateFolder();

struct TUpdateEntry {
    std::string Name;     // upper case
    uint32_t Version = 0;
    uint8_t Changed = 0;  // to be fetched by the updater
};

inline constexpr size_t MaxUpdateEntries = 200;
inline constexpr size_t MaxMirrorLines = 100;

// Whether signature (64 bytes) is the Ed25519 signature of data under
// publicKeyHex; false with the reason otherwise.
bool VerifyEd25519(const std::vector<uint8_t> &data, const std::vector<uint8_t> &signature,
                   const std::string &publicKeyHex, std::string *why = nullptr);

inline constexpr const char *UpdaterSignatureName = "PXU.EXE.VSIG";
// Whether signatureFile (PXU.EXE.VSIG) signs program with the version line
// it holds, and that version is at least oldestVersion; version receives it.
bool VerifySignedUpdater(const std::vector<uint8_t> &program, const std::vector<uint8_t> &signatureFile,
                         const std::string &publicKeyHex, uint32_t oldestVersion, uint32_t *version = nullptr,
                         std::string *why = nullptr);
// A version as the version list writes it: 0x310 gives "V310".
std::string UpdaterVersionText(uint32_t version);

class TUpdateCheck {
public:
    enum class TOutcome {
        ConnectFailed, // message 2120 shown
        NoUpdate,      // message 2121 shown
        Declined,      // 2122 answered No
        Started,       // the updater runs: the caller closes its window
        NotVerified,   // the updater is missing or its signature does not verify: reported
        StartFailed,   // the updater could not be started: reported
        Cancelled,     // the user cancelled the check while it ran
        TimedOut,      // the check passed its deadline: reported
    };
    // How the network part of the check ended.
    enum class TFetch { Connected, ConnectFailed, Cancelled, TimedOut };

    TUpdateCheck(TUpdateSettings settings, TUpdateTarget target);

    // The whole check with its messages (the owner's catalogue gives 2120 to
    // 2122 in its language) through Prompt(); the updater through launcher.
    TOutcome Run(const TMessageCatalogue &messages, bool chinese, const TLauncher &launcher = StartDetachedProgram);

    // The network part of the check (lists, versions, the updater's
    // download), without prompts; Run runs it on another thread.
    TFetch Fetch();
    // Stops a running Fetch from any thread: the request under way is
    // aborted and nothing it fetched is kept.
    void Cancel() { cancel_->store(true); }

    // Steps of the check, on the request state below.
    void HttpGet(const std::string &Name);
    // Streams the answer into TargetFile, which is replaced only by a whole
    // answer of at most the size cap; false (with DownloadError) otherwise.
    bool HttpDownload(const std::string &Name, const std::filesystem::path &TargetFile);
    void ParseHttpStatus();
    void SaveMirrorList();
    void ParseUpdateList();
    bool CheckUpdateVersions(const std::string &OwnName, uint32_t OwnVersion);
    void DownloadUpdater();
    // Tries every line of the kept mirror list until one answers.
    bool TryMirrors();
    // The updater's parameter text: base, the own file, ", EMU", the changed names.
    std::string BuildUpdaterParams() const;
    // Checks the updater against its signature before it may run;
    // verified receives the bytes that were checked.
    bool VerifyUpdater(std::string *why, std::vector<uint8_t> *verified = nullptr) const;
    // Writes program to a fresh folder of the user's own in the check's
    // folder (0700) and sets UpdaterPath to that file's full path.
    bool PrivateUpdaterCopy(const std::vector<uint8_t> &program, std::string *why);

    std::string UpdateBase;
    std::string HttpHeader;
    std::string HttpBody;
    uint8_t HttpFailed = 1;
    int HttpStatus = 0;
    std::vector<TUpdateEntry> UpdateTable;
    std::string UpdaterPath;
    std::string UpdaterParams;
    std::string DownloadError; // why the last download was not kept

    const TUpdateSettings &Settings() const { return settings_; }
    const TUpdateTarget &Target() const { return target_; }

private:
    // One GET; sink takes the body in pieces and returns false to stop.
    // Sets the request state; a body above cap, an answer shorter than its
    // length, a cancel or the deadline fail the request.
    void Transfer(const std::string &Name, uint64_t cap, const std::function<bool(const char *, size_t)> &sink);
    bool Stopped() const { return stop_ != TFetch::Connected; }

    TUpdateSettings settings_;
    TUpdateTarget target_;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    TFetch stop_ = TFetch::Connected; // Cancelled or TimedOut once the check stopped
    bool Changed_ = false;            // Fetch found an entry to update
};

} // namespace orlo
