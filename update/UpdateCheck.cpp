/*
 * Checks for updates of this program and runs a signed updater. Settings come from the user's
 * update.ini. Fetch runs on a worker thread and sets one deadline for the whole check. It gets
 * WEB.TXT, a list of mirrors, and keeps it. It then gets EMU/UPDATE.TXT from the host, or from the
 * first mirror that answers, parses it into UpdateTable and marks the changed entries; an updater
 * entry that differs from what is on disk makes DownloadUpdater fetch the updater and its
 * signature. Every request goes through Transfer, which leaves its outcome in HttpHeader,
 * HttpStatus and HttpFailed and sets stop_ on a cancel or the deadline. Run shows the busy box and
 * the results, checks the kept updater again and starts a private copy of the bytes it verified.
 */
#include "update/UpdateCheck.h"
#include "common/MessageNumbers.h"
#include "common/Reasons.h"

#include "common/AtomicFile.h"
#include "common/Helpers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/TextLines.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orlo {

namespace {

// The updater's name in three roles: its file in the folder, its path below "EMU/" when it is
// downloaded, and the name that the signature's version line and the update list must carry
// (compared upper-cased).
constexpr const char *UpdaterName = "PXU.EXE";

// Strips spaces and tabs at both ends; " a\t" gives "a", and a blank string gives an empty one.
std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    size_t start = s.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : s.substr(start);
}

// Two characters per byte, the first one the high half (hi * 16 + lo). An odd length fails before
// any byte is made. After a failure out may still hold the bytes already converted, so callers
// must go by the return value.
bool HexToBytes(const std::string &hex, std::vector<uint8_t> &out)
{
    out.clear();
    if (hex.size() % 2 != 0)
        return false;
    // Lower-case a to f are upper-cased first. The range test against '0' and 'F' keeps the index
    // inside HexDigitValues before the table is read.
    auto digit = [](char c) -> int {
        c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
        if (c < '0' || c > 'F' || HexDigitValues[static_cast<size_t>(c - '0')] == NotAHexDigit)
            return -1;
        return HexDigitValues[static_cast<size_t>(c - '0')];
    };
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

// The texts of the signature check, in both languages.
std::string NotVerifiedText(bool chinese, const std::string &why)
{
    // The reason is appended directly to the catalogue text, with no separator added here.
    return GetMessageText(MsgUpdaterSignatureBad, chinese) + why;
}

} // namespace

// Starts from TUpdateSettings' defaults. Each "key=value" line overrides them, and a later line
// wins over an earlier one with the same key. Lines without '=', lines with an empty value and
// unknown keys change nothing.
TUpdateSettings LoadUpdateSettings()
{
    TUpdateSettings s;
    std::vector<uint8_t> bytes;
    // (No file of the working folder stands in for a missing user folder.)
    const fs::path config = UserConfigDir();
    // Without a user configuration folder nothing is read, so a relative "update.ini" is never
    // looked up in the working folder.
    if (config.empty() || !ReadFileBytes(config / "update.ini", bytes))
        return s;
    const std::string text(bytes.begin(), bytes.end());
    for (std::string_view line : SplitLines(text)) {
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        // Keys are trimmed and upper-cased, so "host = x" sets Host.
        const std::string key = UpperCaseAscii(Trimmed(std::string(line.substr(0, eq))));
        const std::string value = Trimmed(std::string(line.substr(eq + 1)));
        if (value.empty())
            continue;
        if (key == "HOST")
            s.Host = value;
        else if (key == "PUBLICKEY")
            s.PublicKey = value;
        else if (key == "MAXDOWNLOAD" || key == "DEADLINE") {
            // Whole positive numbers only; anything else keeps the default.
            uint64_t n = 0;
            // At most twelve digits keeps n far below the uint64_t limit. "12a", "-5" or thirteen
            // digits leave the default.
            bool digits = value.size() <= 12;
            for (char c : value)
                digits = digits && c >= '0' && c <= '9';
            if (digits)
                for (char c : value)
                    n = n * 10 + uint64_t(c - '0');
            // MAXDOWNLOAD takes any positive count. DEADLINE takes seconds from 1 to 86400 and
            // stores milliseconds, so DEADLINE=30 gives DeadlineMs 30000. A DEADLINE out of range
            // is ignored.
            if (digits && n > 0 && key == "MAXDOWNLOAD")
                s.MaxDownloadBytes = n;
            else if (digits && n > 0 && n <= 86400)
                s.DeadlineMs = int(n * 1000);
        }
    }
    return s;
}

// Returns <cache>/update, created when absent. A creation error is ignored and the path is still
// returned. Without a cache folder the path is empty, which Run refuses because it is not
// absolute.
fs::path DefaultUpdateFolder()
{
    const fs::path cache = UserCacheDir();
    if (cache.empty())
        return {};
    fs::path dir = cache / "update";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

// The key must be exactly 64 hex digits (32 bytes) and the signature exactly 64 bytes. The check
// itself is OpenSSL's one-shot Ed25519 verification. Every failure returns false with a reason in
// why, and both OpenSSL objects are freed on every path after they are created.
bool VerifyEd25519(const std::vector<uint8_t> &data, const std::vector<uint8_t> &signature,
                   const std::string &publicKeyHex, std::string *why)
{
    auto fail = [&](const char *reason) {
        if (why)
            *why = ReasonText(reason);
        return false;
    };
    std::vector<uint8_t> key;
    if (!HexToBytes(publicKeyHex, key) || key.size() != 32)
        return fail("the public key setting is not 64 hexadecimal digits");
    if (signature.size() != 64)
        return fail("the signature is not 64 bytes long");
    EVP_PKEY *pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
    if (!pkey)
        return fail("the public key is not usable");
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest: the init gets null digest arguments and a single
    // EVP_DigestVerify covers all of data.
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestVerify(ctx, signature.data(), signature.size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok ? true : fail("the signature does not match");
}

// The signature file is a version line ending in its only '\n', followed by 64 signature bytes.
// The signed message is the program's bytes followed by that line, line feed included, so the
// version named is bound to this program.
bool VerifySignedUpdater(const std::vector<uint8_t> &program, const std::vector<uint8_t> &signatureFile,
                         const std::string &publicKeyHex, uint32_t oldestVersion, uint32_t *version, std::string *why)
{
    auto fail = [&](const std::string &reason) {
        if (why)
            *why = reason;
        return false;
    };
    // The version line "PXU.EXE, Vnnn" and its line feed, then the 64 bytes
    // of the signature (which may hold any byte, a line feed too).
    constexpr size_t SignatureSize = 64, LongestLine = 64;
    // The file must be 65 to 128 bytes long, a line of 1 to 64 characters. A file of 64 bytes or
    // fewer holds no line.
    if (signatureFile.size() <= SignatureSize || signatureFile.size() > SignatureSize + LongestLine)
        return fail(ReasonText("the signature names no version of the updater"));
    // The last 64 bytes are the signature whatever they hold, so a '\n' among them does not cut
    // the line short.
    const auto split = signatureFile.end() - SignatureSize;
    const std::string line(signatureFile.begin(), split);
    const std::vector<uint8_t> signature(split, signatureFile.end());
    // line is not empty here because the size test above left at least one byte before the
    // signature.
    if (line.back() != '\n' || line.find('\n') != line.size() - 1)
        return fail(ReasonText("the signature names no version of the updater"));
    std::vector<uint8_t> signedData(program);
    signedData.insert(signedData.end(), line.begin(), line.end());
    if (!VerifyEd25519(signedData, signature, publicKeyHex, why))
        return false;
    // Signed, so the version is the maker's: read as the version list's.
    const size_t comma = line.find(',');
    // Each decimal digit after the first V or v past the comma is weighted by 16: "PXU.EXE,
    // V105\n" gives 0x105 (261). The name before the comma is trimmed and upper-cased before it is
    // compared, and one to seven digits are required.
    const size_t v = line.find_first_of("Vv", comma == std::string::npos ? 0 : comma);
    uint32_t n = 0;
    size_t digits = 0;
    for (size_t i = v == std::string::npos ? line.size() : v + 1; i < line.size() && line[i] >= '0' && line[i] <= '9';
         ++i, ++digits)
        n = n * 16 + uint32_t(line[i] - '0');
    if (comma == std::string::npos || UpperCaseAscii(Trimmed(line.substr(0, comma))) != UpdaterName || digits == 0 ||
        digits > 7)
        return fail(ReasonText("the signature names no version of the updater"));
    // The version is handed back even when the age check below rejects it.
    if (version)
        *version = n;
    // An older updater, signed once, is not run again by a newer program.
    if (n < oldestVersion)
        return fail(ReasonText("the updater's version %s is older than %s, the version this program expects",
                               {UpdaterVersionText(n), UpdaterVersionText(oldestVersion)}));
    return true;
}

// The inverse of the parse: 0x105 is written "V105". The 16-byte buffer holds "V", up to eight hex
// digits and the terminator.
std::string UpdaterVersionText(uint32_t version)
{
    // The version list's digits: hexadecimal digits written as decimal characters.
    char text[16];
    std::snprintf(text, sizeof text, "V%X", version);
    return text;
}

TUpdateCheck::TUpdateCheck(TUpdateSettings settings, TUpdateTarget target)
    : settings_(std::move(settings)), target_(std::move(target))
{
}

// The single network path. Everything starts as a failure. A refusal puts its reason in HttpHeader
// and calls ParseHttpStatus, which leaves text that does not begin with "HTT" unchanged with
// status 0. A 200 answer's body goes to sink in pieces, and cap bounds the bytes received.
void TUpdateCheck::Transfer(const std::string &Name, uint64_t cap,
                            const std::function<bool(const char *, size_t)> &sink)
{
    HttpFailed = 1;
    HttpStatus = 0;
    HttpHeader.clear();
    HttpBody.clear();
    auto failWith = [this](std::string why) {
        HttpHeader = std::move(why);
        ParseHttpStatus();
    };
    if (Stopped())
        return failWith("the check was stopped");

    const QUrl url(QString::fromStdString("https://" + UpdateBase + "update/" + Name), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty())
        return failWith("not a valid address: " + UpdateBase + "update/" + Name);
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline_) {
        stop_ = TFetch::TimedOut;
        return failWith("the check passed its deadline");
    }
    // The remaining time is truncated to milliseconds. With TimeoutMs 10000 and 3000 ms left the
    // request gets 3000 ms and deadlineBounds is true. max(left, 1) keeps a remainder under a
    // millisecond from giving 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now).count();
    // The request's own time-out is the rest of the check's time when that
    // is the shorter: when it ends the request, the check passed its deadline.
    const bool deadlineBounds = left <= settings_.TimeoutMs;

    // Each call has its own manager. Proxies are bypassed, a redirect is followed only when it is
    // no less safe, and the extra CA files are added to the default trust store.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setTransferTimeout(int(std::min<long long>(settings_.TimeoutMs, std::max<long long>(left, 1))));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    for (const fs::path &ca : settings_.ExtraCaFiles)
        ssl.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(ca.string())));
    request.setSslConfiguration(ssl);

    QNetworkReply *reply = manager.get(request);
    // Bounds how much of the answer Qt buffers before readyRead drains it.
    reply->setReadBufferSize(256 * 1024);
    uint64_t received = 0;
    std::string refused; // why the answer is not taken
    QEventLoop loop;
    // Only the first reason is kept. abort ends the reply, and its finished signal quits the loop.
    auto refuse = [&](std::string why) {
        if (refused.empty())
            refused = std::move(why);
        reply->abort();
    };
    auto tooLarge = [&] { refuse(ReasonText("%s: larger than %s bytes", {Name, std::to_string(cap)})); };
    // A declared length over cap is refused before any body arrives. The counted bytes are still
    // checked in readyRead, because the length may be absent or untrue.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toULongLong() > cap)
            tooLarge();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        while (refused.empty() && reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(64 * 1024);
            // The test comes before counting: with cap 1000, 990 received and a 20-byte piece, the
            // answer is refused.
            if (received + uint64_t(piece.size()) > cap)
                return tooLarge();
            received += uint64_t(piece.size());
            // Only a successful answer's body is taken.
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // A non-200 body counts against cap but is not passed to sink. A sink that returns
            // false refuses the answer.
            if (status.isValid() && status.toInt() == 200 && !sink(piece.constData(), size_t(piece.size())))
                return refuse(ReasonText("%s: cannot be written", Name));
        }
    });
    // The user's cancel and the deadline, checked while the answer comes.
    QTimer watch;
    // Polled every 50 ms: the flag behind cancel_, which the UI thread can set, and the deadline.
    // stop_ records which one stopped the check, and Fetch returns it.
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (cancel_->load()) {
            stop_ = TFetch::Cancelled;
            refuse(ReasonText("the check was cancelled"));
        } else if (std::chrono::steady_clock::now() >= deadline_) {
            stop_ = TFetch::TimedOut;
            refuse(ReasonText("the check passed its deadline"));
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    watch.start(50);
    // A reply that finished before the connections were made would never emit finished into the
    // loop, so the loop only runs for one still under way.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    watch.stop();
    // A cancel or time-out error that refuse did not cause came from the request's own time-out.
    // When that time-out was the rest of the check's time, the deadline has passed.
    if (refused.empty() && deadlineBounds &&
        (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)) {
        stop_ = TFetch::TimedOut;
        refused = "the check passed its deadline";
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // A whole answer must match its declared length: with Content-Length 5000 and 4000 bytes
    // counted, "NAME: 4000 of 5000 bytes received".
    if (refused.empty() && status.isValid() && reply->error() == QNetworkReply::NoError && length.isValid() &&
        length.toULongLong() != received)
        refused = Name + ": " + std::to_string(received) + " of " + std::to_string(length.toULongLong()) +
                  " bytes received";
    // HttpHeader ends as one of three things: the refusal text; the rebuilt header, also for a
    // non-200 status such as 404 that Qt reports as an error; or Qt's error text. Only a rebuilt
    // 200 header makes ParseHttpStatus clear HttpFailed.
    if (!refused.empty()) {
        HttpHeader = refused;
    } else if (status.isValid() && (reply->error() == QNetworkReply::NoError || status.toInt() != 200)) {
        // The header text as a client shows it: the status line first.
        std::string header = "HTTP/1.1 " + std::to_string(status.toInt()) + " " +
                             reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString() +
                             "\r\n";
        for (const auto &pair : reply->rawHeaderPairs())
            header += pair.first.toStdString() + ": " + pair.second.toStdString() + "\r\n";
        HttpHeader = header + "\r\n";
    } else {
        // Among them an answer cut short: not a whole body.
        HttpHeader = reply->errorString().toStdString();
    }
    reply->deleteLater();
    ParseHttpStatus();
}

// The cap is the smaller of MaxListBytes and MaxDownloadBytes. On failure the body is cleared, so
// a list cut short or refused part-way is never parsed.
void TUpdateCheck::HttpGet(const std::string &Name)
{
    Transfer(Name, std::min(MaxListBytes, settings_.MaxDownloadBytes), [this](const char *data, size_t size) {
        HttpBody.append(data, size);
        return true;
    });
    if (HttpFailed != 0)
        HttpBody.clear();
}

// Reduces a full header to the status line after its first blank and reads the status from it:
// "HTTP/1.1 404 Not Found\r\n..." leaves "404 Not Found", status 404, failed. Other text stays as
// it is, with status 0.
void TUpdateCheck::ParseHttpStatus()
{
    HttpFailed = 1;
    HttpStatus = 0;
    if (HttpHeader.rfind("HTT", 0) != 0)
        return;
    const size_t blank = HttpHeader.find(' ');
    if (blank == std::string::npos)
        return;
    size_t end = HttpHeader.find('\r', blank + 1);
    const size_t limit = HttpHeader.size() >= 2 ? HttpHeader.size() - 2 : 0;
    if (end == std::string::npos || end > limit + 1)
        end = limit + 1;
    HttpHeader = end > blank + 1 ? HttpHeader.substr(blank + 1, end - blank - 1) : std::string();
    long status = 0;
    // The digits stop once status reaches 100000, so at most six are read and the value fits in an
    // int.
    for (size_t i = 0; i < HttpHeader.size() && HttpHeader[i] >= '0' && HttpHeader[i] <= '9' && status < 100000; ++i)
        status = status * 10 + (HttpHeader[i] - '0');
    HttpStatus = static_cast<int>(status);
    HttpFailed = HttpStatus == 200 ? 0 : 1;
}

// The writer is opened before the request, so a target that cannot be written fails without
// network traffic.
bool TUpdateCheck::HttpDownload(const std::string &Name, const fs::path &TargetFile)
{
    DownloadError.clear();
    // The download takes the name: a link or a hard-linked file planted
    // there is replaced, never written through.
    TAtomicFile out(TargetFile, TFileFlush::Durable, TFileLinks::ReplaceName);
    std::string error;
    if (!out.Open(&error)) {
        DownloadError = error;
        return false;
    }
    Transfer(Name, settings_.MaxDownloadBytes, [&out](const char *data, size_t size) {
        out.Write(std::string_view(data, size));
        return true;
    });
    // Only a whole, successful answer replaces the file; the temporary file
    // of any other goes with the writer.
    if (HttpFailed != 0) {
        // With a status the error names the file: "EMU/X: 404 Not Found". Without one it is the
        // refusal or Qt's text alone.
        DownloadError = HttpStatus != 0 ? Name + ": " + HttpHeader : HttpHeader;
        return false;
    }
    if (!out.Commit(&error)) {
        DownloadError = error;
        return false;
    }
    return true;
}

// Keeps at most MaxMirrorLines lines, each clipped to 255 characters. Leading line ends and spaces
// are skipped, so blank lines drop out, and the lines are written back with "\n" ends. An empty
// list writes nothing and the kept WEB.TXT stays.
void TUpdateCheck::SaveMirrorList()
{
    std::vector<std::string> lines;
    size_t pos = 0;
    const std::string &t = HttpBody;
    while (pos < t.size() && lines.size() < MaxMirrorLines) {
        while (pos < t.size() && (t[pos] == '\r' || t[pos] == '\n' || t[pos] == ' '))
            ++pos;
        if (pos >= t.size())
            break;
        size_t end = t.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = t.size();
        lines.push_back(t.substr(pos, std::min<size_t>(end - pos, 255)));
        pos = end;
    }
    if (lines.empty())
        return;
    std::string text;
    for (const std::string &l : lines)
        text += l + "\n";
    // A failed write only loses the list's refresh. The kept list is the
    // check's own file: it takes the name, whatever a link there leads to.
    WriteGeneratedFile(target_.Folder / "WEB.TXT", text, nullptr, TFileFlush::Durable);
}

// Each entry is "NAME, Vnnn". The name has its spaces removed and is upper-cased, and the digits
// are read with the same weighting as the signature's line: "abc.dll, V210" gives ABC.DLL and
// 0x210. Entries with an empty name or version 0 are dropped, and at most MaxUpdateEntries are
// kept.
void TUpdateCheck::ParseUpdateList()
{
    UpdateTable.clear();
    const std::string &t = HttpBody;
    size_t pos = 0;
    while (pos < t.size()) {
        while (pos < t.size() && (t[pos] == '\r' || t[pos] == '\n' || t[pos] == ' '))
            ++pos;
        if (pos >= t.size())
            break;
        TUpdateEntry e;
        while (pos < t.size() && t[pos] != ',') {
            if (t[pos] != ' ')
                e.Name += t[pos];
            ++pos;
        }
        e.Name = UpperCaseAscii(e.Name);
        if (pos < t.size() && t[pos] == ',')
            ++pos;
        while (pos < t.size() && t[pos] != 'V' && t[pos] != 'v')
            ++pos;
        if (pos < t.size())
            ++pos;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            e.Version = e.Version * 16 + static_cast<uint32_t>(t[pos] - '0');
            ++pos;
        }
        if (!e.Name.empty() && e.Version != 0 && UpdateTable.size() < MaxUpdateEntries)
            UpdateTable.push_back(e);
    }
}

void TUpdateCheck::DownloadUpdater()
{
    // The updater and its signature land beside the kept pair and replace it
    // only when both came whole and the signature verifies; whatever failed
    // is removed, and the kept pair stays as it was.
    const fs::path program = target_.Folder / UpdaterName, signature = target_.Folder / UpdaterSignatureName;
    // The ".new" names keep the downloads apart from the kept pair until both have been verified.
    const fs::path newProgram = target_.Folder / (std::string(UpdaterName) + ".new");
    const fs::path newSignature = target_.Folder / (std::string(UpdaterSignatureName) + ".new");
    std::error_code ec;
    bool ok = HttpDownload(std::string("EMU/") + UpdaterName, newProgram) &&
              HttpDownload(std::string("EMU/") + UpdaterSignatureName, newSignature);
    if (ok) {
        std::vector<uint8_t> data, sig;
        std::string why;
        // The program is read with the download limit and the signature with 4096 bytes, and the
        // version must be at least target_.UpdaterVersion.
        ok = ReadFileBytes(newProgram, data, &why, settings_.MaxDownloadBytes) &&
             ReadFileBytes(newSignature, sig, &why, 4096) &&
             VerifySignedUpdater(data, sig, settings_.PublicKey, target_.UpdaterVersion, nullptr, &why);
        if (!ok)
            DownloadError = UpdaterName + std::string(": ") + why;
    }
    if (ok) {
        // The signature is renamed first. A pair left mismatched by a failed second rename fails
        // VerifyUpdater, which checks the kept pair again before anything runs.
        fs::rename(newSignature, signature, ec);
        if (!ec)
            fs::rename(newProgram, program, ec);
        if (ec)
            DownloadError = program.string() + ": " + ec.message();
    }
    // Runs on every path. A name already renamed away only sets ec, which is not read after this.
    fs::remove(newProgram, ec);
    fs::remove(newSignature, ec);
}

// The updater's entry never counts as a change. It only triggers a download when its version
// differs from the expected one or either kept file is missing. Another entry is marked only when
// it carries OwnName with any other version, and since names are upper-cased, OwnName must be
// upper-case to match.
bool TUpdateCheck::CheckUpdateVersions(const std::string &OwnName, uint32_t OwnVersion)
{
    bool any = false;
    for (TUpdateEntry &e : UpdateTable) {
        if (e.Name == UpdaterName) {
            const bool present = IsRegularFile(target_.Folder / UpdaterName) &&
                                   IsRegularFile(target_.Folder / UpdaterSignatureName);
            if (e.Version != target_.UpdaterVersion || !present)
                DownloadUpdater();
            e.Changed = 0;
        } else {
            e.Changed = (e.Name == OwnName && e.Version != OwnVersion) ? 1 : 0;
        }
        any = any || e.Changed;
    }
    return any;
}

// Uses the kept mirror list, or the shipped one when none is kept. The first mirror whose
// EMU/UPDATE.TXT comes back with 200 wins, and UpdateBase stays set to it, which
// BuildUpdaterParams then hands on. After the deadline or a cancel, each further attempt fails at
// once in Transfer.
bool TUpdateCheck::TryMirrors()
{
    fs::path list = target_.Folder / "WEB.TXT";
    if (!IsRegularFile(list) && !target_.ShippedFolder.empty())
        list = target_.ShippedFolder / "WEB.TXT";
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(list, bytes))
        return false;
    const std::string text(bytes.begin(), bytes.end());
    for (std::string_view raw : SplitLines(text)) {
        std::string line(raw);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (line.empty())
            continue;
        if (line.back() != '/')
            line += '/';
        UpdateBase = line;
        HttpGet("EMU/UPDATE.TXT");
        if (HttpFailed == 0)
            return true;
    }
    return false;
}

std::string TUpdateCheck::BuildUpdaterParams() const
{
    // For example "<host>/app/,/opt/x/bin, EMU,ABC.DLL", clipped to 255 characters and passed to
    // the updater as a single argument.
    std::string params = UpdateBase + "," + target_.OwnFile.string() + ", EMU";
    for (const TUpdateEntry &e : UpdateTable)
        if (e.Changed)
            params += "," + e.Name;
    return params.substr(0, 255);
}

// Reads the kept pair again with the same limits as the download. The bytes that passed are handed
// back, so the copy that runs is exactly what was checked.
bool TUpdateCheck::VerifyUpdater(std::string *why, std::vector<uint8_t> *verified) const
{
    std::vector<uint8_t> program, signature;
    if (!ReadFileBytes(target_.Folder / UpdaterName, program, nullptr, settings_.MaxDownloadBytes)) {
        if (why)
            *why = (target_.Folder / UpdaterName).string() + " was not downloaded";
        return false;
    }
    if (!ReadFileBytes(target_.Folder / UpdaterSignatureName, signature, nullptr, 4096)) {
        if (why)
            *why = (target_.Folder / UpdaterSignatureName).string() + " was not downloaded";
        return false;
    }
    if (!VerifySignedUpdater(program, signature, settings_.PublicKey, target_.UpdaterVersion, nullptr, why))
        return false;
    if (verified)
        *verified = std::move(program);
    return true;
}

bool TUpdateCheck::PrivateUpdaterCopy(const std::vector<uint8_t> &program, std::string *why)
{
    auto fail = [&](const std::string &what, int e) {
        if (why)
            *why = what + ": " + ErrnoText(e);
        return false;
    };
    // The bytes that were checked go to a folder that only this user can
    // enter, made afresh: what runs is what was verified, whatever happens
    // to the kept file meanwhile, and it is named by its full path.
    if (!target_.Folder.is_absolute()) {
        if (why)
            *why = ReasonText("no private folder for the updater");
        return false;
    }
    std::string pattern = (target_.Folder / "run-XXXXXX").string();
    // mkdtemp makes a new folder with a unique suffix that only this user can enter. O_EXCL with
    // O_NOFOLLOW then refuses any name already present in it.
    if (!::mkdtemp(pattern.data()))
        return fail(ReasonText("cannot create a folder in %s", target_.Folder.string()), errno);
    const fs::path file = fs::path(pattern) / UpdaterName;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return fail(file.string(), errno);
    size_t done = 0;
    while (done < program.size()) {
        const ssize_t n = ::write(fd, program.data() + done, program.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is reported as EIO, so the loop cannot spin without making
        // progress.
        if (n <= 0) {
            const int e = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(file.string(), e);
        }
        done += size_t(n);
    }
    // The umask may have narrowed the mode given to open, so it is set again. A failed close also
    // fails the copy.
    if (::fchmod(fd, 0700) != 0 || ::close(fd) != 0)
        return fail(file.string(), errno);
    UpdaterPath = file.string();
    return true;
}

// Runs on the worker thread. One deadline, at least 1 ms, covers every request of the check,
// mirrors and updater downloads included. The mirror list is refreshed from the host first, and
// the mirrors are tried only when the host's update list failed and no stop was recorded.
TUpdateCheck::TFetch TUpdateCheck::Fetch()
{
    stop_ = TFetch::Connected;
    const auto budget = std::chrono::milliseconds(std::max(settings_.DeadlineMs, 1));
    deadline_ = std::chrono::steady_clock::now() + budget;
    std::error_code ec;
    fs::create_directories(target_.Folder, ec);
    UpdateBase = settings_.Host + "/app/";
    HttpGet("WEB.TXT");
    if (HttpFailed == 0)
        SaveMirrorList();
    HttpGet("EMU/UPDATE.TXT");
    if (HttpFailed != 0 && (Stopped() || !TryMirrors()))
        return Stopped() ? stop_ : TFetch::ConnectFailed;
    ParseUpdateList();
    Changed_ = CheckUpdateVersions(target_.OwnName, target_.OwnVersion);
    // A cancel or time-out during the updater download still returns stop_, even though the list
    // arrived.
    return Stopped() ? stop_ : TFetch::Connected;
}

// Maps the fetch to an outcome with its message. Only a verified updater is offered, and only a
// confirmed one is started through launcher.
TUpdateCheck::TOutcome TUpdateCheck::Run(const TMessageCatalogue &messages, bool chinese, const TLauncher &launcher)
{
    // The network part on a thread of its own; this thread shows the busy
    // box, whose cancel stops the request under way.
    // The lists and the updater are kept in the user's own folder; without
    // one nothing is fetched (no file of the working folder stands in).
    if (!target_.Folder.is_absolute()) {
        Prompt().Message(PromptKind::Error, "", GetMessageText(MsgUpdateNoFolder, chinese), BtnOk);
        return TOutcome::NotVerified;
    }
    TFetch fetched = TFetch::ConnectFailed;
    cancel_->store(false);
    {
        // The lambda captures by reference. worker->wait() ends the block only after Fetch has
        // returned, so fetched and the object's state are read after the worker stops writing
        // them.
        std::unique_ptr<QThread> worker(QThread::create([&] { fetched = Fetch(); }));
        worker->start();
        const bool cancelled = Prompt().Wait(messages.Text(MsgUpdate, chinese), messages.Text(MsgCheckingForUpdates, chinese),
                                             messages.Text(MsgCancelUpdateCheck, chinese), [&] { return worker->isFinished(); });
        if (cancelled)
            Cancel();
        worker->wait();
    }
    switch (fetched) {
    case TFetch::Cancelled:
        return TOutcome::Cancelled;
    case TFetch::TimedOut:
        Prompt().Message(PromptKind::Error, "",
                         FillMessageText(messages.Text(MsgUpdateCheckTimedOut, chinese), std::to_string(settings_.DeadlineMs / 1000)),
                         BtnOk);
        return TOutcome::TimedOut;
    case TFetch::ConnectFailed:
        Prompt().Message(PromptKind::Error, "", FillMessageText(messages.Text(MsgCannotConnect, chinese), settings_.Host),
                         BtnYes);
        return TOutcome::ConnectFailed;
    case TFetch::Connected:
        break;
    }
    // No change to install, though Fetch may already have replaced the kept updater pair.
    if (!Changed_) {
        Prompt().Message(PromptKind::Information, "", messages.Text(MsgNoUpdateNeeded, chinese), BtnYes);
        return TOutcome::NoUpdate;
    }
    // The user is asked only about an updater that may run: one that is
    // missing or fails its signature is reported instead of the question.
    UpdaterPath.clear();
    UpdaterParams = BuildUpdaterParams();
    std::string why;
    std::vector<uint8_t> program;
    if (!VerifyUpdater(&why, &program)) {
        // Adds the download's own error, such as a bad signature or a failed rename, to the kept
        // pair's reason.
        if (!DownloadError.empty())
            why += "; " + DownloadError;
        Prompt().Message(PromptKind::Error, "", NotVerifiedText(chinese, why), BtnOk);
        return TOutcome::NotVerified;
    }
    if (Prompt().Message(PromptKind::Confirmation, "", messages.Text(MsgUpdateNow, chinese), BtnYes | BtnNo) != BtnYes)
        return TOutcome::Declined;
    std::string error;
    // launcher receives the private copy's full path and the parameters as its only argument.
    // Either failure shows its error text.
    if (!PrivateUpdaterCopy(program, &error) || !launcher(UpdaterPath, {UpdaterParams}, &error)) {
        Prompt().Message(PromptKind::Error, "", error, BtnOk);
        return TOutcome::StartFailed;
    }
    return TOutcome::Started;
}

} // namespace orlo
