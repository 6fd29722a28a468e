#include "update/UpdateCheck.h"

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
#include <QTimer>
#include <QUrl>

#include <openssl/evp.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace orlo {

namespace {

constexpr const char *UpdaterName = "PXU.EXE";
constexpr const char *SignatureName = "PXU.EXE.SIG";

std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    size_t start = s.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : s.substr(start);
}

bool HexToBytes(const std::string &hex, std::vector<uint8_t> &out)
{
    out.clear();
    if (hex.size() % 2 != 0)
        return false;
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
    return GetMessageText(2429, chinese) + why;
}

} // namespace

TUpdateSettings LoadUpdateSettings()
{
    TUpdateSettings s;
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(UserConfigDir() / "update.ini", bytes))
        return s;
    const std::string text(bytes.begin(), bytes.end());
    for (std::string_view line : SplitLines(text)) {
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string key = UpperCaseAscii(Trimmed(std::string(line.substr(0, eq))));
        const std::string value = Trimmed(std::string(line.substr(eq + 1)));
        if (value.empty())
            continue;
        if (key == "HOST")
            s.Host = value;
        else if (key == "PUBLICKEY")
            s.PublicKey = value;
    }
    return s;
}

fs::path DefaultUpdateFolder()
{
    fs::path dir = UserCacheDir() / "update";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

bool VerifyEd25519(const std::vector<uint8_t> &data, const std::vector<uint8_t> &signature,
                   const std::string &publicKeyHex, std::string *why)
{
    auto fail = [&](const char *reason) {
        if (why)
            *why = reason;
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
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestVerify(ctx, signature.data(), signature.size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok ? true : fail("the signature does not match");
}

TUpdateCheck::TUpdateCheck(TUpdateSettings settings, TUpdateTarget target)
    : settings_(std::move(settings)), target_(std::move(target))
{
}

void TUpdateCheck::HttpGet(const std::string &Name)
{
    HttpFailed = 1;
    HttpStatus = 0;
    HttpHeader.clear();
    HttpBody.clear();

    const QUrl url(QString::fromStdString("https://" + UpdateBase + "update/" + Name), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) {
        HttpHeader = "not a valid address: " + UpdateBase + "update/" + Name;
        ParseHttpStatus();
        return;
    }
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setTransferTimeout(settings_.TimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    for (const fs::path &ca : settings_.ExtraCaFiles)
        ssl.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(ca.string())));
    request.setSslConfiguration(ssl);

    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        // The header text as a client shows it: the status line first.
        std::string header = "HTTP/1.1 " + std::to_string(status.toInt()) + " " +
                             reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString() +
                             "\r\n";
        for (const auto &pair : reply->rawHeaderPairs())
            header += pair.first.toStdString() + ": " + pair.second.toStdString() + "\r\n";
        HttpHeader = header + "\r\n";
        const QByteArray body = reply->readAll();
        HttpBody.assign(body.constData(), static_cast<size_t>(body.size()));
    } else {
        HttpHeader = reply->errorString().toStdString();
    }
    reply->deleteLater();
    ParseHttpStatus();
}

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
    for (size_t i = 0; i < HttpHeader.size() && HttpHeader[i] >= '0' && HttpHeader[i] <= '9' && status < 100000; ++i)
        status = status * 10 + (HttpHeader[i] - '0');
    HttpStatus = static_cast<int>(status);
    HttpFailed = HttpStatus == 200 ? 0 : 1;
}

bool TUpdateCheck::HttpDownload(const std::string &Name, const fs::path &TargetFile)
{
    HttpGet(Name);
    // Only a whole, successful answer replaces the file.
    return HttpFailed == 0 && WriteFileAtomic(TargetFile, HttpBody);
}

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
    WriteFileAtomic(target_.Folder / "WEB.TXT", text); // a failed write only loses the list's refresh
}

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
    // The updater and its signature, each whole or not at all.
    HttpDownload(std::string("EMU/") + UpdaterName, target_.Folder / UpdaterName);
    HttpDownload(std::string("EMU/") + SignatureName, target_.Folder / SignatureName);
}

bool TUpdateCheck::CheckUpdateVersions(const std::string &OwnName, uint32_t OwnVersion)
{
    bool any = false;
    for (TUpdateEntry &e : UpdateTable) {
        if (e.Name == UpdaterName) {
            const bool present = IsRegularFile(target_.Folder / UpdaterName) && IsRegularFile(target_.Folder / SignatureName);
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
    std::string params = UpdateBase + "," + target_.OwnFile.string() + ", EMU";
    for (const TUpdateEntry &e : UpdateTable)
        if (e.Changed)
            params += "," + e.Name;
    return params.substr(0, 255);
}

bool TUpdateCheck::VerifyUpdater(std::string *why) const
{
    std::vector<uint8_t> program, signature;
    if (!ReadFileBytes(target_.Folder / UpdaterName, program)) {
        if (why)
            *why = (target_.Folder / UpdaterName).string() + " was not downloaded";
        return false;
    }
    if (!ReadFileBytes(target_.Folder / SignatureName, signature)) {
        if (why)
            *why = (target_.Folder / SignatureName).string() + " was not downloaded";
        return false;
    }
    return VerifyEd25519(program, signature, settings_.PublicKey, why);
}

TUpdateCheck::TOutcome TUpdateCheck::Run(const TMessageCatalogue &messages, bool chinese, const TLauncher &launcher)
{
    std::error_code ec;
    fs::create_directories(target_.Folder, ec);
    UpdateBase = settings_.Host + "/app/";
    HttpGet("WEB.TXT");
    if (HttpFailed == 0)
        SaveMirrorList();
    HttpGet("EMU/UPDATE.TXT");
    if (HttpFailed != 0 && !TryMirrors()) {
        Prompt().Message(PromptKind::Error, "", FillMessageText(messages.Text(2120, chinese), settings_.Host),
                         BtnYes);
        return TOutcome::ConnectFailed;
    }
    ParseUpdateList();
    if (!CheckUpdateVersions(target_.OwnName, target_.OwnVersion)) {
        Prompt().Message(PromptKind::Information, "", messages.Text(2121, chinese), BtnYes);
        return TOutcome::NoUpdate;
    }
    if (Prompt().Message(PromptKind::Confirmation, "", messages.Text(2122, chinese), BtnYes | BtnNo) != BtnYes)
        return TOutcome::Declined;

    UpdaterPath = (target_.Folder / UpdaterName).string();
    UpdaterParams = BuildUpdaterParams();
    std::string why;
    if (!VerifyUpdater(&why)) {
        Prompt().Message(PromptKind::Error, "", NotVerifiedText(chinese, why), BtnOk);
        return TOutcome::NotVerified;
    }
    ::chmod(UpdaterPath.c_str(), 0700);
    std::string error;
    if (!launcher(UpdaterPath, {UpdaterParams}, &error)) {
        Prompt().Message(PromptKind::Error, "", error, BtnOk);
        return TOutcome::StartFailed;
    }
    return TOutcome::Started;
}

} // namespace orlo
