#pragma once
// The message window (window tag 6): the message list as a tree. A double
// click on an item opens its file at its line (through OpenSource), Link 0
// and 3 show the project and watch windows; the popup offers the entry's
// file, Copy, Clear, Make and Stay on top.
#include "ide/MessageList.h"

#include <QWidget>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;
class QMenu;

namespace orlo {

class TMessageF : public QWidget {
    Q_OBJECT
public:
    struct THooks {
        std::function<bool()> Chinese;
        std::function<void()> TraceListAdd;
        std::function<void(int tag)> OpenSubForm;
        // FileName, Line, Column, mark (16 highlight, -1 none)
        std::function<void(const std::string &, int32_t, int32_t, int)> OpenSource;
        std::function<void()> Make;
    };
    TMessageF(TMessageList &list, THooks hooks, QWidget *parent = nullptr);

    void RefreshMessageTree();
    QTreeWidget *Tree() const { return tree_; }
    // The entry a node shows (nullptr for none).
    const TMessageNode *NodeOf(QTreeWidgetItem *item) const;
    // What a double click and the popup's file entry do.
    void Activate(QTreeWidgetItem *item, bool fromPopup);
    void CopyToClipboard() const;
    // Captions of the popup for the node at a point (for the tests too).
    void PreparePopup(QTreeWidgetItem *item);
    QMenu *Popup() const { return popup_; }
    // The popup's Stay on top: a floating message window stays above the
    // other windows while it is checked (at start).
    bool StayOnTop() const;
    void ApplyStayOnTop();

private:
    bool Chinese() const { return hooks_.Chinese && hooks_.Chinese(); }
    TMessageList &list_;
    THooks hooks_;
    QTreeWidget *tree_;
    QMenu *popup_;
    QAction *correspond_, *copy_, *clear_, *make_, *stayOnTop_;
    QTreeWidgetItem *selected_ = nullptr;
};

} // namespace orlo
