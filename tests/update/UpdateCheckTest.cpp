// The update check against a local HTTPS server (python3, a certificate made
// for the test and trusted by it, 127.0.0.1 only, stopping by itself): the
// version cases, the mirror fallback, and the updater started only with a
// good signature.
#include "update/UpdateCheck.h"

#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTcpServer>

#include <functional>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace orlo {
namespace {

// ---- Without a server ------------------------------------------------------

TEST(UpdateList, EntriesAndVersions)
{
    TUpdateCheck c({}, {});
    c.HttpBody = "ORLOSTC.EXE, V285\r\n  orlostc.exe, v286\r\nPXU.EXE, V310\r\nNOVERSION.EXE, V0\r\n"
                 "TAIL.EXE, V1A\r\nEMPTY.EXE,\r\n";
    c.ParseUpdateList();
    std::vector<std::pair<std::string, uint32_t>> got;
    for (auto &e : c.UpdateTable)
        got.push_back({e.Name, e.Version});
    // V0 is dropped; V1A reads as 1; the entry without a version takes the
    // text up to the end and has none.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, uint32_t>>{
                       {"ORLOSTC.EXE", 0x285}, {"ORLOSTC.EXE", 0x286}, {"PXU.EXE", 0x310}, {"TAIL.EXE", 1}}));
}

TEST(UpdateList, StatusLine)
{
    struct Case {
        const char *header;
        int status;
        bool failed;
        const char *text;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", 200, false, "200 OK"},
        {"HTTP/1.1 404 Not Found\r\n\r\n", 404, true, "404 Not Found"},
        {"Connection refused", 0, true, "Connection refused"},
        {"HTTP/1.1", 0, true, "HTTP/1.1"},
    };
    for (const Case &k : cases) {
        TUpdateCheck c({}, {});
        c.HttpHeader = k.header;
        c.ParseHttpStatus();
        EXPECT_EQ(c.HttpStatus, k.status) << k.header;
        EXPECT_EQ(c.HttpFailed != 0, k.failed) << k.header;
        EXPECT_EQ(c.HttpHeader, k.text);
    }
}

TEST(UpdateList, UpdaterParameters)
{
    TUpdateCheck c({}, {"ORLOSTC.EXE", 0x285, 0x310, "/tmp/x", {}, "/opt/orlo/bin/OrloSTC"});
    c.UpdateBase = "update.orlostc.org/app/";
    c.UpdateTable = {{"PXU.EXE", 0x311, 0}, {"ORLOSTC.EXE", 0x286, 1}, {"OTHER.DLL", 2, 0}};
    EXPECT_EQ(c.BuildUpdaterParams(), "update.orlostc.org/app/,/opt/orlo/bin/OrloSTC, EMU,ORLOSTC.EXE");
    c.UpdateTable.assign(60, {"LONGNAME.DLL", 1, 1});
    EXPECT_EQ(c.BuildUpdaterParams().size(), 255u);
}

TEST(UpdateList, SettingsFile)
{
    EXPECT_EQ(LoadUpdateSettings().Host, "update.orlostc.org");
    test::WriteFileText(UserConfigDir() / "update.ini", "# mine\nHost = mirror.example.org:8443\npublickey=00ff\n");
    TUpdateSettings s = LoadUpdateSettings();
    fs::remove(UserConfigDir() / "update.ini");
    EXPECT_EQ(s.Host, "mirror.example.org:8443");
    EXPECT_EQ(s.PublicKey, "00ff");
    std::string why;
    EXPECT_FALSE(VerifyEd25519({1, 2, 3}, std::vector<uint8_t>(64), "00ff", &why));
    EXPECT_NE(why.find("64 hexadecimal digits"), std::string::npos);
}

// ---- Against a local HTTPS server ------------------------------------------

std::string RunTool(const std::vector<std::string> &command, const std::string &input = {})
{
    test::ProcessResult r = test::RunProgram(command[0], {command.begin() + 1, command.end()}, input);
    EXPECT_EQ(r.exitCode, 0) << command[0] << " " << command[1] << ": " << r.err;
    return r.out;
}

int ClosedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const int port = s.serverPort();
    s.close();
    return port;
}

class UpdateServer : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path root, cert, key, maker, serverLog;
    QProcess server;
    int port = 0;
    std::string publicKey;
    uint64_t maxDownload = uint64_t(64) << 20;
    int deadlineMs = 300000;
    ScriptedPrompt prompt;
    std::vector<std::vector<std::string>> started;
    TLauncher launcher = [this](const std::string &p, const std::vector<std::string> &a, std::string *) {
        std::vector<std::string> cmd{p};
        cmd.insert(cmd.end(), a.begin(), a.end());
        started.push_back(cmd);
        return true;
    };

    void SetUp() override
    {
        if (!test::HaveProgram("openssl") || !test::HaveProgram("python3"))
            GTEST_SKIP() << "openssl and python3 are needed";
        root = dir / "www";
        cert = dir / "cert.pem";
        key = dir / "key.pem";
        maker = dir / "maker.pem";
        serverLog = dir / "requests.log";
        fs::create_directories(root);
        RunTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key.string(), "-out", cert.string()});
        RunTool({"openssl", "genpkey", "-algorithm", "ed25519", "-out", maker.string()});
        const std::string der = RunTool({"openssl", "pkey", "-in", maker.string(), "-pubout", "-outform", "DER"});
        static const char *hex = "0123456789abcdef";
        for (size_t i = der.size() - 32; i < der.size(); ++i)
            publicKey += {hex[static_cast<uint8_t>(der[i]) >> 4], hex[der[i] & 15]};

        server.setStandardErrorFile(QString::fromStdString(serverLog.string()));
        server.start("python3", {QString::fromStdString((test::SourceDir() / "tests/update/https_server.py").string()),
                                 QString::fromStdString(root.string()), QString::fromStdString(cert.string()),
                                 QString::fromStdString(key.string()), "240"});
        ASSERT_TRUE(server.waitForStarted(30000));
        while (!server.canReadLine() && server.waitForReadyRead(60000)) {
        }
        port = server.readLine().trimmed().toInt();
        ASSERT_GT(port, 0) << "the test server did not start";
        ScriptedPromptInstall();
    }
    void TearDown() override
    {
        SetPrompt(nullptr);
        if (server.state() != QProcess::NotRunning) {
            server.closeWriteChannel();
            if (!server.waitForFinished(30000))
                server.kill();
            server.waitForFinished(5000);
        }
    }
    void ScriptedPromptInstall() { SetPrompt(&prompt); }

    void Serve(const std::string &path, const std::string &content)
    {
        fs::create_directories((root / path).parent_path());
        test::WriteFileText(root / path, content);
    }
    // The updater and its signature file made with the maker's key (or of
    // other bytes): the version line, then the signature of the updater's
    // bytes followed by that line.
    void ServeUpdater(bool goodSignature, const std::string &version = "V311")
    {
        Serve("app/update/EMU/PXU.EXE", "#!/bin/sh\necho updater\n");
        const std::string line = "PXU.EXE, " + version + "\n";
        test::WriteFileText(dir / "signed",
                            (goodSignature ? "#!/bin/sh\necho updater\n" : "#!/bin/sh\necho other\n") + line);
        Serve("app/update/EMU/PXU.EXE.VSIG", line + Sign(dir / "signed"));
    }
    // The maker's Ed25519 signature of a file's bytes.
    std::string Sign(const fs::path &file)
    {
        RunTool({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", maker.string(), "-in", file.string(), "-out",
                 (dir / "signature").string()});
        return test::ReadFileText(dir / "signature");
    }
    TUpdateSettings Settings(const std::string &host = {}) const
    {
        TUpdateSettings s;
        s.Host = host.empty() ? "127.0.0.1:" + std::to_string(port) : host;
        s.PublicKey = publicKey;
        s.ExtraCaFiles = {cert};
        s.TimeoutMs = 60000;
        s.MaxDownloadBytes = maxDownload;
        s.DeadlineMs = deadlineMs;
        return s;
    }
    TUpdateTarget Target() const { return {"ORLOSTC.EXE", 0x285, 0x310, dir / "cache", {}, "/opt/orlo/bin/OrloSTC"}; }
    TUpdateCheck::TOutcome Check(TUpdateCheck *out = nullptr, const std::string &host = {})
    {
        TUpdateCheck c(Settings(host), Target());
        auto outcome = c.Run(IdeMessages(), false, launcher);
        if (out)
            *out = c;
        return outcome;
    }
    int Requests(const std::string &path) const
    {
        const std::string log = test::ReadFileText(serverLog);
        int n = 0;
        for (size_t at = log.find("GET " + path + " "); at != std::string::npos; at = log.find("GET " + path + " ", at + 1))
            ++n;
        return n;
    }
    std::string LastPrompt() const { return prompt.records.empty() ? "" : prompt.records.back().text; }
    // The names in the check's folder.
    std::set<std::string> CacheFiles() const
    {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(dir / "cache"))
            names.insert(e.path().filename().string());
        return names;
    }
};

TEST_F(UpdateServer, VersionCasesAndTheUpdaterDownload)
{
    Serve("app/update/WEB.TXT", "  127.0.0.1:1/mirror\r\n\r\n127.0.0.1:2/other/\r\n");
    ServeUpdater(true);

    // Our own version: nothing to update (2121); the updater of the expected
    // version is fetched because it is missing, and the mirror list is kept.
    Serve("app/update/EMU/UPDATE.TXT", "ORLOSTC.EXE, V285\r\nPXU.EXE, V310\r\n");
    EXPECT_EQ(Check(), TUpdateCheck::TOutcome::NoUpdate);
    EXPECT_EQ(LastPrompt(), "No updated need");
    EXPECT_EQ(prompt.records.back().buttons, unsigned(BtnYes));
    EXPECT_EQ(Requests("/app/update/EMU/PXU.EXE"), 1);
    EXPECT_EQ(test::ReadFileText(dir / "cache" / "PXU.EXE"), "#!/bin/sh\necho updater\n");
    EXPECT_EQ(test::ReadFileText(dir / "cache" / "WEB.TXT"), "127.0.0.1:1/mirror\n127.0.0.1:2/other/\n");

    // Present and of the expected version: not fetched again.
    EXPECT_EQ(Check(), TUpdateCheck::TOutcome::NoUpdate);
    EXPECT_EQ(Requests("/app/update/EMU/PXU.EXE"), 1);

    // Another updater version: fetched on every check, never Changed.
    Serve("app/update/EMU/UPDATE.TXT", "PXU.EXE, V311\r\n");
    TUpdateCheck c({}, {});
    EXPECT_EQ(Check(&c), TUpdateCheck::TOutcome::NoUpdate);
    EXPECT_EQ(Check(), TUpdateCheck::TOutcome::NoUpdate);
    EXPECT_EQ(Requests("/app/update/EMU/PXU.EXE"), 3);
    ASSERT_EQ(c.UpdateTable.size(), 1u);
    EXPECT_EQ(c.UpdateTable[0].Changed, 0);

    // Another own version, in lower case: the user is asked (2122); No ends it.
    Serve("app/update/EMU/UPDATE.TXT", "orlostc.exe, v286\r\n");
    prompt.buttonAnswers.push_back(BtnNo);
    EXPECT_EQ(Check(), TUpdateCheck::TOutcome::Declined);
    EXPECT_EQ(LastPrompt(), "Need update, update now?");
    EXPECT_EQ(prompt.records.back().buttons, unsigned(BtnYes | BtnNo));
    EXPECT_TRUE(started.empty());
}

TEST_F(UpdateServer, MirrorsAreTriedInTurnWhenTheServerCannotBeReached)
{
    Serve("mirror/update/EMU/UPDATE.TXT", "ORLOSTC.EXE, V285\r\n");
    fs::create_directories(dir / "cache");
    const std::string live = "127.0.0.1:" + std::to_string(port) + "/mirror";
    test::WriteFileText(dir / "cache" / "WEB.TXT",
                        "127.0.0.1:" + std::to_string(ClosedPort()) + "/first/\r\n" + live + "   \r\n");
    TUpdateCheck c({}, {});
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    EXPECT_EQ(Check(&c, closed), TUpdateCheck::TOutcome::NoUpdate);
    EXPECT_EQ(c.UpdateBase, live + "/");
    EXPECT_EQ(Requests("/mirror/update/EMU/UPDATE.TXT"), 1);

    // Nothing answers: message 2120 names the server.
    fs::remove(dir / "cache" / "WEB.TXT");
    EXPECT_EQ(Check(nullptr, closed), TUpdateCheck::TOutcome::ConnectFailed);
    EXPECT_EQ(LastPrompt(), "Can not connect " + closed);
    EXPECT_EQ(prompt.records.back().kind, PromptKind::Error);

    // A certificate the client does not trust is no connection either.
    TUpdateSettings untrusted = Settings();
    untrusted.ExtraCaFiles.clear();
    TUpdateCheck u(untrusted, Target());
    EXPECT_EQ(u.Run(IdeMessages(), false, launcher), TUpdateCheck::TOutcome::ConnectFailed);
}

TEST_F(UpdateServer, TheUpdaterStartsOnlyWithAGoodSignature)
{
    Serve("app/update/EMU/UPDATE.TXT", "ORLOSTC.EXE, V286\r\nPXU.EXE, V311\r\n");

    // An updater that cannot run is reported at once: the user is never
    // asked to update with it (2122), and nothing is started.
    auto onlyTheReport = [&](const std::string &why) {
        std::vector<ScriptedPrompt::Record> messages;
        for (const auto &r : prompt.records)
            if (r.what == "message")
                messages.push_back(r);
        ASSERT_EQ(messages.size(), 1u) << LastPrompt();
        EXPECT_EQ(messages[0].kind, PromptKind::Error);
        EXPECT_NE(LastPrompt().find("The updater was not started"), std::string::npos) << LastPrompt();
        EXPECT_NE(LastPrompt().find(why), std::string::npos) << LastPrompt();
        EXPECT_TRUE(started.empty());
        prompt.records.clear();
    };
    // A signature made for other bytes.
    ServeUpdater(false);
    prompt.records.clear();
    EXPECT_EQ(Check(), TUpdateCheck::TOutcome::NotVerified);
    onlyTheReport("signature does not verify");

    // No signature on the server: nothing of the 404 answer is kept.
    fs::remove(root / "app/update/EMU/PXU.EXE.VSIG");
    fs::remove(dir / "cache" / "PXU.EXE.VSIG");
    EXPECT_EQ(Check(), TUpdateCheck::TOutcome::NotVerified);
    EXPECT_FALSE(fs::exists(dir / "cache" / "PXU.EXE.VSIG"));
    onlyTheReport("was not downloaded");

    // The maker's signature: the updater starts with the base, the own file
    // and the changed names.
    ServeUpdater(true);
    prompt.buttonAnswers.push_back(BtnYes);
    TUpdateCheck c({}, {});
    EXPECT_EQ(Check(&c), TUpdateCheck::TOutcome::Started);
    EXPECT_EQ(LastPrompt(), "Need update, update now?");
    ASSERT_EQ(started.size(), 1u);
    const std::string base = "127.0.0.1:" + std::to_string(port) + "/app/";
    ASSERT_EQ(started[0].size(), 2u);
    EXPECT_EQ(started[0][1], base + ",/opt/orlo/bin/OrloSTC, EMU,ORLOSTC.EXE");
    EXPECT_EQ(c.UpdaterPath, started[0][0]);
    // What starts is a copy of the checked bytes, by its full path, in a
    // fresh folder only this user may enter, not the kept file (which could
    // change between the check and the start).
    const fs::path ran = started[0][0];
    EXPECT_TRUE(ran.is_absolute()) << ran;
    EXPECT_EQ(ran.filename(), "PXU.EXE");
    EXPECT_EQ(ran.parent_path().parent_path(), dir / "cache") << ran;
    EXPECT_NE(ran, dir / "cache" / "PXU.EXE");
    EXPECT_EQ(test::ReadFileText(ran), "#!/bin/sh\necho updater\n");
    struct stat folder {}, file {};
    ASSERT_EQ(::stat(ran.parent_path().c_str(), &folder), 0);
    ASSERT_EQ(::stat(ran.c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(file.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_uid, ::geteuid());
}

// The signature covers the updater's version: an updater signed for an
// older version than this program expects (0x310) is not run again, nor one
// whose version line was changed after signing, nor one whose signature
// names no version (the signature of the bytes alone).
TEST_F(UpdateServer, AnOlderOrUnversionedSignedUpdaterIsNotRun)
{
    Serve("app/update/EMU/UPDATE.TXT", "ORLOSTC.EXE, V286\r\nPXU.EXE, V311\r\n");
    struct Case {
        const char *name;
        std::function<void()> serve;
        const char *why;
    } cases[] = {
        {"older", [&] { ServeUpdater(true, "V309"); }, "the updater's version V309 is older than V310"},
        {"line changed",
         [&] {
             ServeUpdater(true, "V309");
             std::string vsig = test::ReadFileText(root / "app/update/EMU/PXU.EXE.VSIG");
             vsig.replace(vsig.find("V309"), 4, "V311");
             Serve("app/update/EMU/PXU.EXE.VSIG", vsig);
         },
         "signature does not match"},
        {"no version",
         [&] {
             ServeUpdater(true);
             test::WriteFileText(dir / "bytes", "#!/bin/sh\necho updater\n");
             Serve("app/update/EMU/PXU.EXE.VSIG", Sign(dir / "bytes"));
         },
         "the signature names no version of the updater"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(dir / "cache");
        k.serve();
        prompt.records.clear();
        EXPECT_EQ(Check(), TUpdateCheck::TOutcome::NotVerified);
        EXPECT_NE(LastPrompt().find(k.why), std::string::npos) << LastPrompt();
        EXPECT_TRUE(started.empty());
        // Nothing of it is kept for a later check either.
        EXPECT_FALSE(fs::exists(dir / "cache" / "PXU.EXE"));
    }
    // The same bytes signed for the expected version or a newer one run.
    for (const char *version : {"V310", "V311"}) {
        fs::remove_all(dir / "cache");
        ServeUpdater(true, version);
        prompt.buttonAnswers.push_back(BtnYes);
        EXPECT_EQ(Check(), TUpdateCheck::TOutcome::Started) << version << ": " << LastPrompt();
    }
    EXPECT_EQ(started.size(), 2u);
}

// Without a folder of the user's own the check keeps nothing and starts
// nothing: no file of the working folder stands in for it.
TEST_F(UpdateServer, WithoutAPrivateFolderNothingIsFetchedOrStarted)
{
    Serve("app/update/EMU/UPDATE.TXT", "ORLOSTC.EXE, V286\r\nPXU.EXE, V311\r\n");
    ServeUpdater(true);
    const fs::path work = dir / "work";
    fs::create_directories(work);
    const fs::path before = fs::current_path();
    fs::current_path(work);
    TUpdateTarget target = Target();
    target.Folder.clear();
    TUpdateCheck c(Settings(), target);
    prompt.buttonAnswers.push_back(BtnYes);
    const auto outcome = c.Run(IdeMessages(), false, launcher);
    fs::current_path(before);
    EXPECT_EQ(outcome, TUpdateCheck::TOutcome::NotVerified);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_EQ(Requests("/app/update/EMU/PXU.EXE"), 0);
    EXPECT_NE(LastPrompt().find("folder of this user's own"), std::string::npos) << LastPrompt();
}

TEST_F(UpdateServer, DownloadsAreBoundedAndOnlyAWholeSignedUpdaterIsKept)
{
    // Another updater version, so that every check fetches it again.
    Serve("app/update/EMU/UPDATE.TXT", "ORLOSTC.EXE, V285\r\nPXU.EXE, V311\r\n");
    ServeUpdater(true);
    EXPECT_EQ(Check(), TUpdateCheck::TOutcome::NoUpdate);
    const std::string good = "#!/bin/sh\necho updater\n";
    ASSERT_EQ(test::ReadFileText(dir / "cache" / "PXU.EXE"), good);
    const std::set<std::string> kept{"PXU.EXE", "PXU.EXE.VSIG"};
    ASSERT_EQ(CacheFiles(), kept);

    // Answers that must not replace the kept updater: a length above the cap,
    // a body without a length that runs past it, an answer shorter than its
    // length, and a whole one whose signature does not verify.
    maxDownload = 4096;
    Serve("app/update/EMU/PXU.EXE", "#!/bin/sh\necho other\n");
    struct Case {
        const char *how;
    } cases[] = {{"claim 3221225472"}, {"stream 1000000"}, {"truncate 4000"}, {nullptr}};
    for (const Case &k : cases) {
        if (k.how)
            test::WriteFileText(root / "app/update/EMU/PXU.EXE.how", k.how);
        else
            fs::remove(root / "app/update/EMU/PXU.EXE.how");
        EXPECT_EQ(Check(), TUpdateCheck::TOutcome::NoUpdate) << (k.how ? k.how : "bad signature");
        EXPECT_EQ(test::ReadFileText(dir / "cache" / "PXU.EXE"), good) << (k.how ? k.how : "bad signature");
        EXPECT_EQ(CacheFiles(), kept) << (k.how ? k.how : "bad signature");
    }
    // Asked to update with a failed download: the kept, signed updater runs.
    Serve("app/update/EMU/UPDATE.TXT", "ORLOSTC.EXE, V286\r\nPXU.EXE, V311\r\n");
    test::WriteFileText(root / "app/update/EMU/PXU.EXE.how", "truncate 4000");
    prompt.buttonAnswers.push_back(BtnYes);
    EXPECT_EQ(Check(), TUpdateCheck::TOutcome::Started);

    // A version list larger than the cap is no answer.
    maxDownload = uint64_t(64) << 20;
    test::WriteFileText(root / "app/update/EMU/UPDATE.TXT.how", "stream 3000000");
    EXPECT_EQ(Check(), TUpdateCheck::TOutcome::ConnectFailed);
}

// The check's files take their names: a symbolic link or a hard link found
// at the kept list's, the updater's or a download's name is replaced; the
// files they lead to keep their text.
TEST_F(UpdateServer, DownloadsReplaceLinksAtTheirNamesAndNeverWriteThroughThem)
{
    Serve("app/update/WEB.TXT", "127.0.0.1:1/mirror\r\n");
    Serve("app/update/EMU/UPDATE.TXT", "ORLOSTC.EXE, V285\r\nPXU.EXE, V311\r\n");
    ServeUpdater(true);
    const fs::path cache = dir / "cache", outside = dir / "outside";
    fs::create_directories(cache);
    fs::create_directories(outside);
    struct Planted {
        const char *name;
        bool hard;
    } planted[] = {{"WEB.TXT", false},          {"PXU.EXE.new", false}, {"PXU.EXE.VSIG.new", true},
                   {"PXU.EXE", true},           {"PXU.EXE.VSIG", false}};
    for (const Planted &p : planted) {
        const fs::path other = outside / p.name;
        test::WriteFileText(other, std::string("the user's ") + p.name);
        if (p.hard)
            fs::create_hard_link(other, cache / p.name);
        else
            fs::create_symlink(other, cache / p.name);
    }
    EXPECT_EQ(Check(), TUpdateCheck::TOutcome::NoUpdate);
    for (const Planted &p : planted)
        EXPECT_EQ(test::ReadFileText(outside / p.name), std::string("the user's ") + p.name) << p.name;
    EXPECT_EQ(CacheFiles(), (std::set<std::string>{"PXU.EXE", "PXU.EXE.VSIG", "WEB.TXT"}));
    for (const char *name : {"PXU.EXE", "PXU.EXE.VSIG", "WEB.TXT"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache / name))) << name;
        EXPECT_EQ(fs::hard_link_count(cache / name), 1u) << name;
    }
    EXPECT_EQ(test::ReadFileText(cache / "PXU.EXE"), "#!/bin/sh\necho updater\n");
    EXPECT_EQ(test::ReadFileText(cache / "WEB.TXT"), "127.0.0.1:1/mirror\n");
}

TEST_F(UpdateServer, ASlowServerMeetsTheDeadlineOrTheCancelButton)
{
    Serve("app/update/EMU/UPDATE.TXT", std::string(400, ' ') + "ORLOSTC.EXE, V286\r\n");
    test::WriteFileText(root / "app/update/EMU/UPDATE.TXT.how", "trickle 0.1");

    // The whole check has a deadline: it stops and says so.
    deadlineMs = 2000;
    EXPECT_EQ(Check(), TUpdateCheck::TOutcome::TimedOut);
    EXPECT_EQ(LastPrompt(), "The update check did not finish within 2 seconds and was stopped");

    // A download that runs into the deadline is the deadline too, whatever
    // stops it first (the check's watch or the request's own time-out): the
    // check does not go on to offer the updater it kept.
    fs::remove(root / "app/update/EMU/UPDATE.TXT.how");
    Serve("app/update/EMU/UPDATE.TXT", "ORLOSTC.EXE, V286\r\nPXU.EXE, V311\r\n");
    ServeUpdater(true);
    deadlineMs = 600000;
    prompt.buttonAnswers.push_back(BtnNo);
    ASSERT_EQ(Check(), TUpdateCheck::TOutcome::Declined);
    ASSERT_TRUE(fs::is_regular_file(dir / "cache" / "PXU.EXE"));
    test::WriteFileText(root / "app/update/EMU/PXU.EXE.how", "stall 60");
    deadlineMs = 4000;
    prompt.records.clear();
    EXPECT_EQ(Check(), TUpdateCheck::TOutcome::TimedOut);
    EXPECT_EQ(LastPrompt(), "The update check did not finish within 4 seconds and was stopped");
    EXPECT_EQ(prompt.records.size(), 2u) << "the busy box and the deadline, no question";
    EXPECT_TRUE(started.empty());
    fs::remove(root / "app/update/EMU/PXU.EXE.how");
    Serve("app/update/EMU/UPDATE.TXT", std::string(400, ' ') + "ORLOSTC.EXE, V286\r\n");
    test::WriteFileText(root / "app/update/EMU/UPDATE.TXT.how", "trickle 0.1");

    // The busy box's cancel stops it while the list trickles in.
    deadlineMs = 600000;
    prompt.records.clear();
    prompt.cancelWaitWhen = [this] { return Requests("/app/update/EMU/UPDATE.TXT") >= 2; };
    EXPECT_EQ(Check(), TUpdateCheck::TOutcome::Cancelled);
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].what, "wait");
    EXPECT_EQ(prompt.records[0].text, "Checking for updates...|Cancel");
    EXPECT_TRUE(started.empty());
}

} // namespace
} // namespace orlo
