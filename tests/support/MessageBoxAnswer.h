#pragma once
// A message box that a test brings up, answered from the event loop the box
// runs: the modal window is looked at every 20 ms until a message box shows.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orlo::test {

// answer is called once, with the first message box that is the visible
// modal window while the object lives.
class TMessageBoxAnswer {
public:
    explicit TMessageBoxAnswer(std::function<void(QMessageBox &)> answer) : answer_(std::move(answer))
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll_.stop();
            answer_(*box);
        });
        poll_.start(20);
    }
    TMessageBoxAnswer(const TMessageBoxAnswer &) = delete;
    TMessageBoxAnswer &operator=(const TMessageBoxAnswer &) = delete;

private:
    QTimer poll_;
    std::function<void(QMessageBox &)> answer_;
};

// Every message box that is the visible modal window while the object
// lives, answered as it opens: answer gets the box and clicks one of its
// buttons. The boxes' texts, in turn, are in Texts.
class TMessageBoxAnswers {
public:
    explicit TMessageBoxAnswers(std::function<void(QMessageBox &)> answer) : answer_(std::move(answer))
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->property("orloAnswered").toBool())
                return;
            box->setProperty("orloAnswered", true);
            Texts.push_back(box->text().toStdString());
            answer_(*box);
        });
        poll_.start(20);
    }
    TMessageBoxAnswers(const TMessageBoxAnswers &) = delete;
    TMessageBoxAnswers &operator=(const TMessageBoxAnswers &) = delete;

    std::vector<std::string> Texts;

private:
    QTimer poll_;
    std::function<void(QMessageBox &)> answer_;
};

} // namespace orlo::test
