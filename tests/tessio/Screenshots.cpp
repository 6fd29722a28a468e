// Screenshots of the analyser window and its dialogs in both editions, for a
// person to look at (scripts/screenshots.sh runs it under Xvfb in English
// and in Chinese). The title bar is drawn above each window picture, since
// Xvfb runs without a window manager.
//
//   tessio_screenshots OUTPUT-FOLDER
#include "analyser/core/Generator.h"
#include "analyser/forms/LAForm.h"
#include "common/Platform.h"
#include "common/forms/QtPrompt.h"
#include "common/forms/QtTranslations.h"
#include "common/forms/SharedDialogs.h"
#include "support/ScreenshotProgram.h"
#include "tessio/FakeSession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <iostream>

namespace orlo {
namespace {

// A pod that is not there at first; "connecting" it shows its number.
struct ShownSession : test::FakeSession {
    ShownSession()
    {
        pod.failed = true;
        podID = 0x0001A2B3;
    }
};

void DemoCapture(TAnalyser &a)
{
    // A clock on channel 7, a divided clock on 6, a counter on 1..3, a burst
    // on 5 and a slow enable on 4: 10 ticks per step.
    int n = 0;
    for (int step = 0; step < 400 && n < 4000; ++step) {
        uint32_t v = 0;
        if (step % 2)
            v |= 0x80;
        if ((step / 2) % 2)
            v |= 0x40;
        if (step > 100 && step < 140 && step % 2 == 0)
            v |= 0x20;
        if (step >= 200)
            v |= 0x10;
        v |= static_cast<uint32_t>((step / 16) % 8) << 1;
        a.Capture.Records[n++] = {v, 0, 10};
    }
    a.Capture.RecordCount = n;
    a.Capture.Count = n;
    a.Capture.TotalTime = a.SumDurations(n);
    a.Capture.TriggerIndex = n / 2;
    a.Capture.TriggerTime = a.SumDurations(n / 2);
    a.Capture.M0 = 1210;
}

// One edition's program and window, shown as the program starts.
struct Edition {
    TAnalyser a{THostProfile::For(AnalyserHost::Tessio)};
    ShownSession session;
    std::unique_ptr<TAnalyserProgram> program;
    std::unique_ptr<TLAForm> form;

    Edition(const test::TScreenshotProgram &shots, uint8_t kind, const QString &name)
    {
        a.StartUp(LAKindOf(kind));
        a.UseChinese = SystemLanguageIsChinese();
        program = std::make_unique<TAnalyserProgram>(a, session);
        form = std::make_unique<TLAForm>(*program);
        form->SetLACaptions(false);
        form->show();
        shots.Save(*form, name + "-start");
    }
};

void Analyser(const test::TScreenshotProgram &shots)
{
    Edition e(shots, 2, "analyser");
    TAnalyser &a = e.a;
    ShownSession &session = e.session;
    TLAForm &form = *e.form;

    session.pod.failed = false;
    DemoCapture(a);
    a.Channels[0].Channels[7].Name = "CLK";
    form.FormResize();
    form.View.Marks[1].Column = 300;
    form.SetLACaptions(false);
    form.DrawBmpPaint();
    form.DrawBmp->DrawBmpMouseMove(250, 40, Qt::NoButton, Qt::NoModifier);
    form.DrawBmp->DrawBmpMouseMove(251, 40, Qt::NoButton, Qt::NoModifier);
    shots.Save(form, "analyser-capture");
    // The smallest window: every panel and pen text still whole, with long
    // pen values.
    const QSize normal = form.size();
    a.Status.PenCounterLow = 3999999999u;
    a.Status.PenFrequency = 24000000;
    form.ShowLogicPen();
    form.resize(form.minimumSize());
    form.FormResize();
    shots.Save(form, "analyser-minimum");
    form.resize(normal);
    form.FormResize();

    a.Capture.Zoom = 4;
    a.Capture.WinStart = 1000;
    form.FormResize();
    shots.Save(form, "analyser-zoomed");

    a.Capture.Zoom = 1;
    a.Capture.WinStart = 0;
    form.View.ToggleGroup(0);
    form.FormResize();
    shots.Save(form, "analyser-bus");
    form.View.ToggleGroup(0);
    form.FormResize();

    std::unique_ptr<QMenu> menu(form.PopupMenu(300, 115));
    menu->popup(form.mapToGlobal(QPoint(300, 115)));
    shots.Save(*menu, "analyser-menu");
    menu->hide();

    TFLASet trigger(a, &form);
    trigger.Fill();
    trigger.show();
    shots.Save(trigger, "trigger-dialog");

    // The trigger dialog's error box, in front of it, with Qt's own
    // buttons in the language.
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(form.Msg(324)),
                    QString::fromStdString(form.Msg(324) + ": " + form.Msg(942)), QMessageBox::Ok | QMessageBox::Cancel,
                    &trigger);
    box.show();
    shots.Save(box, "error-box");
    box.hide();

    {
        // Save to a folder that cannot be written: the real error box, with
        // why the file was not written.
        struct SaveInto : TQtPrompt {
            using TQtPrompt::TQtPrompt;
            std::string Target;
            std::optional<std::string> File(const FileDialogRequest &) override { return Target; }
        } prompt(&form);
        const QString locked = shots.PathOf("locked-" + shots.Language());
        QDir().mkpath(locked);
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        prompt.Target = (locked + "/CAPTURE.LA").toStdString();
        ScopedPrompt real(prompt);
        QTimer poll;
        bool busy = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || busy)
                return;
            busy = true;
            poll.stop();
            shots.Save(*box, "save-error-box");
            box->reject();
        });
        poll.start(50);
        form.SaveFile1Click();
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    TChgNForm rename(&form);
    rename.setWindowTitle(QString::fromStdString(form.Msg(983) + ": LAPOD.3"));
    rename.Label1->setText(QString::fromStdString(form.Msg(1003)));
    rename.OkBtn->setText(QString::fromStdString(form.Msg(138)));
    rename.Cancel->setText(QString::fromStdString(form.Msg(139)));
    rename.show();
    shots.Save(rename, "rename-dialog");
}

void Generator(const test::TScreenshotProgram &shots)
{
    Edition e(shots, 3, "generator");
    TAnalyser &a = e.a;
    ShownSession &session = e.session;
    TLAForm &form = *e.form;

    session.pod.failed = false;
    TWGDialogValues v = TWGDialogValues::From(a);
    v.LengthText = "200U";
    v.Scripts[1] = "R'Hi'";
    v.Scripts[2] = "(H1UL1U)";
    v.Scripts[3] = "(H5UL5U)";
    v.Scripts[4] = "L20U(H2UL3U)4";
    v.Scripts[5] = "L50UH100U";
    v.Scripts[6] = "(H10UL10U)";
    v.Scripts[7] = "(H20UL20U)";
    a.Serial.BaudText = "115200";
    a.Serial.BitTimeNs = 8680;
    std::string error;
    if (!ApplyWGSetting(a, v, error))
        std::cerr << error << "\n";
    a.WGPosition = a.Capture.TotalTime / 3;
    form.SetLACaptions(true);
    form.ShowWGCur();
    form.FormResize();
    shots.Save(form, "generator-pattern");
    form.resize(form.minimumSize());
    form.FormResize();
    shots.Save(form, "generator-minimum");

    TWGSet settings(a, nullptr, &form);
    settings.Fill();
    settings.show();
    shots.Save(settings, "generator-dialog");

    TWG232 serial(a, &form);
    serial.Fill();
    serial.show();
    shots.Save(serial, "serial-dialog");
}

} // namespace
} // namespace orlo

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans", 9));
    const orlo::test::TScreenshotProgram shots(argc, argv, "tessio_screenshots", "tessio");
    if (!shots.Ok())
        return shots.Usage();
    orlo::UseQtTranslations(shots.Chinese());
    orlo::Analyser(shots);
    orlo::Generator(shots);
    return 0;
}
