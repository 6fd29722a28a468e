// orlo-agdihost: loads a Vasko driver library as the debugger host would and
// drives a session from a script, printing each call and its result.
//
//   orlo-agdihost [--library PATH] [--enum NAME] [--podsim "ARGS"] [--gui]
//                 [--screenshot PATH] SCRIPT
//
// --podsim starts orlo-podsim (beside this program) with a Vasko pod of
// kind L on a port of its own folder, plus ARGS; the driver finds it there.
// Script lines (blank and '#' lines are skipped) are listed in its help
// (HelpText, ProgramOptions.cpp). This file holds the program: its pods,
// the loading of the library and the run of the script, with or without a
// screen.
#include "agdihost/ProgramOptions.h"
#include "agdihost/Script.h"
#include "common/RunningProgram.h"

#include <QApplication>
#include <QMetaObject>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <dlfcn.h>

using namespace orlo::agdihost;

namespace {

// Qt ends the process when its platform cannot open a screen (no X
// display, or one that does not answer): during the application's making
// that end is turned into an error line and exit status 1.
void ScreenMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtFatalMsg) {
        std::cerr << text.toStdString() << "\n";
        return;
    }
    std::cerr << "orlo-agdihost: no screen could be opened: " << text.toStdString() << "\n";
    std::cerr.flush();
    std::_Exit(1);
}

// Makes the application with its screen, or says why there is none.
bool OpenScreen(std::optional<QApplication> &app, int &argc, char **argv, std::string &error)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool needsDisplay = platform.isEmpty() || platform.startsWith("xcb");
    if (needsDisplay && qgetenv("DISPLAY").isEmpty() && qgetenv("WAYLAND_DISPLAY").isEmpty()) {
        error = "no X display (DISPLAY is not set); run under an X server, or with QT_QPA_PLATFORM=offscreen";
        return false;
    }
    const QtMessageHandler before = qInstallMessageHandler(ScreenMessage);
    app.emplace(argc, argv);
    qInstallMessageHandler(before);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    TProgramOptions options;
    const orlo::TCommandLine line =
        orlo::ReadCommandLine(ProgramOptionTable(options), std::vector<std::string>(argv + 1, argv + argc), 1);
    if (line.Outcome == orlo::TCommandLine::Help) {
        std::cout << HelpText();
        return 0;
    }
    if (line.Outcome == orlo::TCommandLine::Mistake) {
        std::cerr << "orlo-agdihost: " << line.Error << "\n" << (line.ShowUsage ? HelpText() : "");
        return 2;
    }
    if (line.Arguments.empty()) {
        std::cerr << HelpText();
        return 2;
    }
    std::string &library = options.Library, &enumName = options.EnumName, &screenshot = options.Screenshot;
    const std::string &scriptPath = line.Arguments.front();
    const std::vector<std::string> &podArgs = options.PodArgs;
    const bool gui = options.Gui, withPod = !podArgs.empty();
    // The driver libraries and orlo-podsim are found from this program's own
    // file, not from argv[0] (a name found through PATH has no folder).
    const std::filesystem::path self = orlo::RunningProgramPath(argv[0]);
    if (library.empty())
        library = (self.parent_path().parent_path() / "lib" /
                   (enumName == "EnumUvARM7" ? "libVSK_ARM.so" : "libVSK_51.so"))
                      .string();
    if (enumName.empty()) {
        // The enumerator the library exports tells which driver it is.
        enumName = "EnumUv351";
        if (void *lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (!dlsym(lib, "EnumUv351") && dlsym(lib, "EnumUvARM7"))
                enumName = "EnumUvARM7";
        }
    }
    // A folder opens as a stream that reads nothing: it is no script.
    std::error_code ec;
    if (std::filesystem::is_directory(scriptPath, ec)) {
        std::cerr << "orlo-agdihost: " << scriptPath << " is a folder, not a script\n";
        return 2;
    }
    std::ifstream script(scriptPath);
    if (!script) {
        std::cerr << "orlo-agdihost: cannot read " << scriptPath << "\n";
        return 2;
    }
    // The screen comes first, before any pod starts: without one the run
    // ends here with a line that says so.
    std::optional<QApplication> app;
    if (gui) {
        std::string screenError;
        if (!OpenScreen(app, argc, argv, screenError)) {
            std::cerr << "orlo-agdihost: " << (screenshot.empty() ? "--gui" : "--screenshot")
                      << " needs a screen: " << screenError << "\n";
            return 1;
        }
    }
    std::vector<TPod> pods(podArgs.size());
    std::string error;
    if (!pods.empty()) {
        RemoveStalePodFolders();
        // A signal that ends this program ends its pods and removes their folder.
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
            signal(sig, EndPodsOnSignal);
    }
    auto stopPods = [&pods] {
        std::vector<std::string> texts;
        for (size_t i = pods.size(); i-- > 0;)
            texts.insert(texts.begin(), pods[i].Stop(i == 0));
        return texts;
    };
    for (size_t i = 0; i < pods.size(); ++i) {
        pods[i].Index = int(i + 1);
        if (!pods[i].Start(self.string(), podArgs[i], error)) {
            std::cerr << "orlo-agdihost: " << error << "\n";
            stopPods();
            return 1;
        }
        if (pods.size() > 1)
            std::cout << "pod" << i + 1 << " " << pods[i].Ready << std::endl;
    }
    TAgdiHost host;
    std::vector<std::string> missing;
    if (!host.Load(library, enumName, missing, error)) {
        std::cerr << "orlo-agdihost: cannot load " << library << ": " << error << "\n";
        stopPods();
        return 1;
    }
    for (auto &m : missing)
        std::cout << "missing export " << m << std::endl;
    TScript run(host, pods, std::cout);
    std::string shotError;
    run.Screenshot = screenshot;
    run.Gui = gui;
    run.Arm = enumName == "EnumUvARM7";
    if (gui) {
        // A dialog of the library closing as the only window must not end the run.
        app->setQuitOnLastWindowClosed(false);
        StartDialogAnswerer(*app);
        std::mutex done;
        std::thread worker([&] {
            run.Run(script);
            // The picture at the end, unless a dialog's was taken into it.
            if (!screenshot.empty() && !PictureSaved(screenshot))
                shotError = SaveScreenPicture(screenshot);
            std::lock_guard l(done);
            QMetaObject::invokeMethod(&*app, [] { QApplication::quit(); });
        });
        app->exec();
        worker.join();
        std::lock_guard l(done);
    } else {
        run.Run(script);
    }
    // A script that could not be read to its end has not run whole.
    const bool unread = script.bad();
    if (unread)
        std::cerr << "orlo-agdihost: cannot read " << scriptPath << " to its end\n";
    if (withPod) {
        auto texts = stopPods();
        for (size_t i = 0; i < texts.size(); ++i) {
            std::istringstream lines(texts[i]);
            std::string prefix = i ? "pod" + std::to_string(i + 1) + ": " : "pod: ";
            for (std::string l; std::getline(lines, l);)
                if (l.rfind("VASKO", 0) == 0 || l.find("host error") != std::string::npos)
                    std::cout << prefix << l << std::endl;
        }
    }
    std::cout.flush();
    if (run.Failures)
        std::cerr << "orlo-agdihost: " << run.FirstFailure
                  << (run.Failures > 1 ? " (and " + std::to_string(run.Failures - 1) + " more failures)" : "") << "\n";
    if (!shotError.empty())
        std::cerr << "orlo-agdihost: cannot write the screenshot " << screenshot << ": " << shotError << "\n";
    std::cerr.flush();
    // The library's driver lives until the process ends; leave at once.
    std::_Exit(run.Failures || !shotError.empty() || unread ? 1 : 0);
}
