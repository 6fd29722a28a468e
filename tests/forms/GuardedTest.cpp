// The slot guard: an exception thrown in a connected lambda or a guarded
// handler is shown through the prompt and goes no further; values and the
// signal's arguments pass through.
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/forms/Guarded.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>

#include <gtest/gtest.h>

#include <stdexcept>

namespace orlo {
namespace {

// Event filters cast to a mouse event only after its type says it is one.
TEST(Guarded, AsMouseEventTakesMouseEventsOnly)
{
    QResizeEvent resize(QSize(10, 10), QSize(5, 5));
    QEvent leave(QEvent::Leave);
    EXPECT_EQ(AsMouseEvent(&resize), nullptr);
    EXPECT_EQ(AsMouseEvent(&leave), nullptr);
    EXPECT_EQ(AsMouseEvent(nullptr), nullptr);
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseMove}) {
        QMouseEvent m(t, QPointF(1, 2), QPointF(1, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        EXPECT_EQ(AsMouseEvent(&m), &m);
    }
}

TEST(Guarded, SlotExceptionsAreShownAndStopThere)
{
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    QPushButton button;
    int calls = 0;
    QObject::connect(&button, &QPushButton::clicked, &button, Guard([&] {
                         ++calls;
                         throw std::runtime_error("the file is gone");
                     }));
    button.click(); // would terminate the program if the exception left the slot
    button.click();
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(prompt.records.size(), 2u);
    EXPECT_EQ(prompt.records[0].kind, PromptKind::Error);
    EXPECT_EQ(prompt.records[0].text, "the file is gone");

    // Something that is no std::exception: the catalogue's undefined error.
    QObject::disconnect(&button, nullptr, nullptr, nullptr);
    QObject::connect(&button, &QPushButton::clicked, &button, Guard([] { throw 7; }));
    button.click();
    ASSERT_EQ(prompt.records.size(), 3u);
    EXPECT_EQ(prompt.records[2].text, GetMessageText(0, SystemLanguageIsChinese()));
}

TEST(Guarded, ArgumentsAndValuesPassThrough)
{
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    QCheckBox box;
    bool seen = false;
    QObject::connect(&box, &QCheckBox::toggled, &box, Guard([&](bool on) { seen = on; }));
    box.setChecked(true);
    EXPECT_TRUE(seen);

    EXPECT_EQ(Guarded([] { return 5; }), 5);
    EXPECT_EQ(Guarded([]() -> int { throw std::logic_error("x"); }), 0);
    EXPECT_TRUE(prompt.records.size() == 1 && prompt.records[0].text == "x");
}

TEST(Guarded, AnEventFilterThatThrowsTakesTheEvent)
{
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    EXPECT_FALSE(GuardedFilter([] { return false; }));
    EXPECT_TRUE(GuardedFilter([] { return true; }));
    EXPECT_TRUE(prompt.records.empty());
    EXPECT_TRUE(GuardedFilter([]() -> bool { throw std::runtime_error("no such address"); }));
    EXPECT_TRUE(GuardedFilter([]() -> bool { throw 7; }));
    ASSERT_EQ(prompt.records.size(), 2u);
    EXPECT_EQ(prompt.records[0].text, "no such address");
}

} // namespace
} // namespace orlo
