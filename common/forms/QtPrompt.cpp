#include "common/forms/QtPrompt.h"
#include "common/MessageNumbers.h"
#include "common/forms/GuiThread.h"
#include "common/forms/ScreenFit.h"
#include "common/Messages.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QInputDialog>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QProgressDialog>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cctype>

namespace orlo {

QWidget *FrontWindow(QWidget *fallback)
{
    if (QWidget *w = QApplication::activeModalWidget())
        return w;
    if (QWidget *w = QApplication::activeWindow())
        return w;
    // A window that is not on the screen (not shown yet, or minimised) owns
    // no box: Qt centres a box without an owner on the screen, where one
    // over a hidden window would open at that window's place, the screen's
    // top-left corner before it was ever shown.
    return fallback && fallback->isVisible() && !fallback->isMinimized() ? fallback : nullptr;
}

TQtPrompt::TQtPrompt(QWidget *parent) : parent_(parent)
{
    if (qApp && QThread::currentThread() == qApp->thread())
        KeepDialogCaptionsWhole();
}

QWidget *TQtPrompt::Owner() const { return FrontWindow(parent_); }

namespace {
// A box in front of its owner, which it blocks until it closes; an owner
// that stays on top passes that on (the box would open behind it).
void InFrontOf(QWidget &box, QWidget *owner)
{
    box.setWindowModality(Qt::ApplicationModal);
    if (owner && (owner->windowFlags() & Qt::WindowStaysOnTopHint))
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

// Once a box has closed, the window it was in front of is the active one
// again. The window manager gives that window the focus back, but on a busy
// desktop the program at times took in no active window from it (about one
// box in twenty with many programs starting at once), and a click into a field
// of that window did not reach it until the user clicked its frame.
void ReturnFocus(const QPointer<QWidget> &owner)
{
    if (owner && owner->isVisible() && !owner->isActiveWindow())
        owner->activateWindow();
}
} // namespace

PromptButton TQtPrompt::Message(PromptKind kind, const std::string &caption, const std::string &text,
                                unsigned buttons)
{
    if (!CheckGuiThread("message box")) {
        PromptButton answer = BtnOk;
        RunOnGuiThread([&] { answer = Message(kind, caption, text, buttons); });
        return answer;
    }
    QWidget *owner = Owner();
    const QPointer<QWidget> returnTo(owner);
    QMessageBox box(owner);
    InFrontOf(box, owner);
    switch (kind) {
    case PromptKind::Information: box.setIcon(QMessageBox::Information); break;
    case PromptKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case PromptKind::Error: box.setIcon(QMessageBox::Critical); break;
    case PromptKind::Question:
    case PromptKind::Confirmation: box.setIcon(QMessageBox::Question); break;
    }
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    const struct {
        PromptButton ours;
        QMessageBox::StandardButton qt;
    } map[] = {{BtnOk, QMessageBox::Ok},       {BtnCancel, QMessageBox::Cancel}, {BtnYes, QMessageBox::Yes},
               {BtnNo, QMessageBox::No},       {BtnAbort, QMessageBox::Abort},   {BtnRetry, QMessageBox::Retry},
               {BtnIgnore, QMessageBox::Ignore}, {BtnAll, QMessageBox::YesToAll}};
    QMessageBox::StandardButtons qtButtons;
    for (const auto &m : map)
        if (buttons & m.ours)
            qtButtons |= m.qt;
    if (!qtButtons)
        qtButtons = QMessageBox::Ok;
    box.setStandardButtons(qtButtons);
    const int answer = box.exec();
    ReturnFocus(returnTo);
    for (const auto &m : map)
        if (answer == m.qt)
            return m.ours;
    return (buttons & BtnCancel) ? BtnCancel : (buttons & BtnNo) ? BtnNo : BtnOk;
}

int TQtPrompt::Ask(PromptKind kind, const std::string &caption, const std::string &text,
                   const std::vector<std::string> &buttons, int cancelButton)
{
    if (!CheckGuiThread("question box")) {
        int answer = cancelButton;
        RunOnGuiThread([&] { answer = Ask(kind, caption, text, buttons, cancelButton); });
        return answer;
    }
    QWidget *owner = Owner();
    const QPointer<QWidget> returnTo(owner);
    QMessageBox box(owner);
    InFrontOf(box, owner);
    box.setIcon(kind == PromptKind::Information ? QMessageBox::Information
                : kind == PromptKind::Warning   ? QMessageBox::Warning
                : kind == PromptKind::Error     ? QMessageBox::Critical
                                                : QMessageBox::Question);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    std::vector<QPushButton *> pushed;
    for (size_t i = 0; i < buttons.size(); ++i)
        pushed.push_back(box.addButton(QString::fromStdString(buttons[i]), int(i) == cancelButton
                                                                                 ? QMessageBox::RejectRole
                                                                                 : QMessageBox::ActionRole));
    // Enter, like Escape, chooses nothing that loses text.
    if (cancelButton >= 0 && size_t(cancelButton) < pushed.size()) {
        box.setEscapeButton(pushed[size_t(cancelButton)]);
        box.setDefaultButton(pushed[size_t(cancelButton)]);
    }
    box.exec();
    ReturnFocus(returnTo);
    for (size_t i = 0; i < pushed.size(); ++i)
        if (box.clickedButton() == pushed[i])
            return int(i);
    return cancelButton;
}

std::optional<std::string> TQtPrompt::Input(const std::string &caption, const std::string &label,
                                            const std::string &initial)
{
    if (!CheckGuiThread("input box")) {
        std::optional<std::string> answer{};
        RunOnGuiThread([&] { answer = Input(caption, label, initial); });
        return answer;
    }
    QWidget *owner = Owner();
    const QPointer<QWidget> returnTo(owner);
    QInputDialog dialog(owner);
    InFrontOf(dialog, owner);
    dialog.setWindowTitle(QString::fromStdString(caption));
    dialog.setLabelText(QString::fromStdString(label));
    dialog.setTextValue(QString::fromStdString(initial));
    const int answer = dialog.exec();
    ReturnFocus(returnTo);
    if (answer != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue().toStdString();
}

int TQtPrompt::Choose(const std::string &caption, const std::string &okText, const std::vector<std::string> &items,
                      const std::vector<bool> &held)
{
    if (!CheckGuiThread("list choice")) {
        int answer = -1;
        RunOnGuiThread([&] { answer = Choose(caption, okText, items, held); });
        return answer;
    }
    if (items.empty())
        return -1;
    QWidget *owner = Owner();
    const QPointer<QWidget> returnTo(owner);
    QInputDialog dialog(owner);
    InFrontOf(dialog, owner);
    dialog.setWindowTitle(QString::fromStdString(caption));
    dialog.setLabelText(QString::fromStdString(caption));
    QStringList names;
    for (const auto &i : items)
        names << QString::fromStdString(i);
    dialog.setComboBoxItems(names);
    dialog.setOption(QInputDialog::UseListViewForComboBoxItems, true);
    dialog.setComboBoxEditable(false);
    dialog.setTextValue(names.front());
    if (!okText.empty())
        dialog.setOkButtonText(QString::fromStdString(okText));
    const int answer = dialog.exec();
    ReturnFocus(returnTo);
    if (answer != QDialog::Accepted)
        return -1;
    const qsizetype row = names.indexOf(dialog.textValue());
    return row >= 0 ? int(row) : -1;
}

std::string TQtPrompt::QtFilter(const std::string &filter)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t bar = filter.find('|', start);
        parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::string out;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns;
        size_t p = 0;
        const std::string &list = parts[i + 1];
        while (p <= list.size()) {
            size_t semi = list.find(';', p);
            if (semi == std::string::npos)
                semi = list.size();
            std::string pattern = list.substr(p, semi - p);
            p = semi + 1;
            if (pattern.empty())
                continue;
            if (pattern == "*.*") {
                patterns += (patterns.empty() ? "" : " ") + std::string("*");
                continue;
            }
            std::string lower = pattern, upper = pattern;
            for (auto &c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (auto &c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            patterns += (patterns.empty() ? "" : " ") + upper;
            if (lower != upper)
                patterns += " " + lower;
        }
        if (!out.empty())
            out += ";;";
        out += parts[i] + " (" + patterns + ")";
    }
    return out;
}

namespace {
enum class TFileMode { One, Several };

// The patterns of a Qt filter: the words between its last parentheses.
QStringList FilterPatterns(const QString &filter)
{
    const qsizetype open = filter.lastIndexOf('('), close = filter.lastIndexOf(')');
    if (open < 0 || close < open)
        return {};
    return filter.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts);
}

// A filter's name and the patterns that name a kind of file ("*" and "*."
// name none): a file they take is of that type. A name that only lists
// patterns ("*.BIN; *.HEX") names no type.
struct TFileType {
    QString name;
    std::vector<QRegularExpression> patterns;
};

std::vector<TFileType> FileTypes(const QStringList &filters)
{
    std::vector<TFileType> types;
    for (const QString &f : filters) {
        TFileType type{f.left(f.lastIndexOf('(')).trimmed(), {}};
        for (const QString &p : FilterPatterns(f))
            if (p != "*" && p != "*.")
                type.patterns.emplace_back(QRegularExpression::wildcardToRegularExpression(p),
                                           QRegularExpression::CaseInsensitiveOption);
        if (!type.name.isEmpty() && !type.name.contains('*') && !type.patterns.empty())
            types.push_back(std::move(type));
    }
    return types;
}

// The file list of Qt's file dialogs. A catalogue pattern "*." stands for
// names without an extension, which Qt's wildcards cannot say: the dialog
// then lists every file of such a filter, and this proxy keeps the ones the
// filter's own patterns take. Sizes and dates are written in the program's
// locale (Qt writes them in the system's, whatever the program's language).
// A file that one of the dialog's filters names has that filter's name as
// its type: the system's guess from the extension may be another program's
// kind of file (".la" is libtool's).
class TFileListProxy : public QSortFilterProxyModel {
public:
    TFileListProxy(QFileDialog &dialog, QStringList shown, std::vector<QStringList> patterns,
                   std::vector<TFileType> types)
        : QSortFilterProxyModel(&dialog), dialog_(dialog), shown_(std::move(shown)), patterns_(std::move(patterns)),
          types_(std::move(types))
    {
    }
    void Refilter() { invalidateFilter(); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        const QModelIndex source = mapToSource(index);
        if (role != Qt::DisplayRole || !files)
            return QSortFilterProxyModel::data(index, role);
        // Folders and files write their dates alike; a folder's type is
        // the program's word for it (Qt's own stays English in Chinese).
        if (index.column() == DateColumn)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        if (files->isDir(source)) {
            if (index.column() == TypeColumn)
                return QString::fromStdString(GetMessageText(MsgFolder, QLocale().language() == QLocale::Chinese));
            return QSortFilterProxyModel::data(index, role);
        }
        // "KB" as the programs' users write it, not "KiB".
        if (index.column() == SizeColumn)
            return QLocale().formattedDataSize(files->size(source), 2, QLocale::DataSizeTraditionalFormat);
        if (index.column() == TypeColumn) {
            const QString name = files->fileName(source.siblingAtColumn(0));
            for (const TFileType &type : types_)
                for (const QRegularExpression &p : type.patterns)
                    if (p.match(name).hasMatch())
                        return type.name;
            // The suite's own project files have their name under any
            // filter (the system knows no type for them).
            if (name.endsWith(".PRJ", Qt::CaseInsensitive)) {
                const std::string filter = GetMessageText(MsgProjectFilter, QLocale().language() == QLocale::Chinese);
                return QString::fromStdString(filter.substr(0, filter.find('|')));
            }
        }
        return QSortFilterProxyModel::data(index, role);
    }

    static constexpr int SizeColumn = 1, TypeColumn = 2, DateColumn = 3;

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        const qsizetype selected = shown_.indexOf(dialog_.selectedNameFilter());
        if (!files || selected < 0 || patterns_.empty())
            return true;
        const QModelIndex i = files->index(row, 0, parent);
        if (files->isDir(i))
            return true;
        const QString name = files->fileName(i);
        for (const QString &p : patterns_[size_t(selected)]) {
            if (p == "*.") {
                if (!name.contains('.'))
                    return true;
            } else if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p))
                           .match(name)
                           .hasMatch()) {
                return true;
            }
        }
        return false;
    }

private:
    QFileDialog &dialog_;
    QStringList shown_;
    std::vector<QStringList> patterns_;
    std::vector<TFileType> types_;
};

// In its frame from the window manager: the frame's margins are known.
bool InItsFrame(const QWidget &w)
{
    const QWindow *window = w.windowHandle();
    return window && window->isExposed() && window->frameMargins().top() > 0;
}

// A dialog just shown is being placed by the window manager until it shows
// on the screen, and, over a window that a window manager framed, until it
// is in its frame; meanwhile its place and size are left alone (a move or
// resize asked for while the window manager is still placing it can land it
// at the screen's corner with its title bar above the screen).
bool BeingPlaced(const QWidget &dialog)
{
    if (InItsFrame(dialog))
        return false;
    const QWindow *window = dialog.windowHandle();
    if (dialog.isVisible() && window && !window->isExposed())
        return true;
    const QWidget *owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    return owner && InItsFrame(*owner);
}

// The list's columns as wide as what they show, and all of them in sight:
// the dialog widens as far as its screen allows, and what is still missing
// comes off the name column (long names are elided, dates never). Nothing
// is done while the window manager is placing the dialog: false then, and
// the list is fitted again once the dialog is in its frame.
bool ShowAllColumns(QTreeView &list)
{
    if (BeingPlaced(*list.window()))
        return false;
    QHeaderView *header = list.header();
    for (int c = 1; c < header->count(); ++c)
        list.resizeColumnToContents(c);
    // A few pixels to spare after the last column.
    auto missing = [&] {
        int needed = 8;
        for (int c = 0; c < header->count(); ++c)
            if (!header->isSectionHidden(c))
                needed += header->sectionSize(c);
        return needed - list.viewport()->width();
    };
    // The splitter beside the list may give part of the new width to the
    // sidebar, so the dialog widens until the list has it all.
    QWidget *dialog = list.window();
    for (int tries = 0; tries < 4 && missing() > 0 && dialog->isVisible(); ++tries) {
        int width = dialog->width() + missing();
        if (const QScreen *screen = dialog->screen()) {
            const QRect area = screen->availableGeometry();
            const int frame = dialog->frameGeometry().width() - dialog->width();
            width = std::min(width, area.width() - frame);
            if (dialog->frameGeometry().left() + width + frame > area.right() + 1)
                dialog->move(std::max(area.left(), area.right() + 1 - width - frame), dialog->y());
        }
        if (width <= dialog->width())
            break;
        dialog->resize(width, dialog->height());
        // The new width reaches the list through the dialog's layout.
        if (QLayout *layout = dialog->layout())
            layout->activate();
    }
    if (const int over = missing(); over > 0)
        header->resizeSection(0, std::max(header->sectionSize(0) - over, header->minimumSectionSize()));
    // The scroll bars follow the new widths now, not at the next layout.
    list.doItemsLayout();
    return true;
}

// Fits the list again once the dialog is placed, after a fit that the
// window manager's placing held back: the window manager's move or resize
// of the dialog, its activation or its first painting come once it has
// placed it.
class TFitWhenFramed : public QObject {
public:
    TFitWhenFramed(QTreeView &list, QTimer &fit) : QObject(&list), fit_(fit) { list.window()->installEventFilter(this); }
    bool pending = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (pending && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowActivate ||
                        type == QEvent::Show || type == QEvent::Paint)) {
            pending = false;
            fit_.start();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTimer &fit_;
};

// Qt's own file dialog with the list above; its columns widen to what they
// show once a folder is read.
void UseFileList(QFileDialog &dialog)
{
    const QStringList filters = dialog.nameFilters();
    bool any = false;
    QStringList shown;
    std::vector<QStringList> patterns;
    for (const QString &f : filters) {
        QStringList p = FilterPatterns(f);
        const bool bare = p.contains("*.");
        any = any || bare;
        shown << (bare ? f.left(f.lastIndexOf('(')).trimmed() + " (*)" : f);
        patterns.push_back(std::move(p));
    }
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (any) {
        dialog.setOption(QFileDialog::HideNameFilterDetails, true);
        dialog.setNameFilters(shown);
    } else {
        patterns.clear();
    }
    auto *proxy = new TFileListProxy(dialog, shown, std::move(patterns), FileTypes(filters));
    dialog.setProxyModel(proxy);
    QObject::connect(&dialog, &QFileDialog::filterSelected, proxy, [proxy] { proxy->Refilter(); });
    auto *files = dialog.findChild<QFileSystemModel *>();
    auto *list = dialog.findChild<QTreeView *>("treeView");
    if (files && list) {
        // Rows that come later (another filter chosen shows other files) are
        // fitted too, once the list has them all.
        auto *fit = new QTimer(list);
        fit->setSingleShot(true);
        fit->setInterval(0);
        auto *framed = new TFitWhenFramed(*list, *fit);
        const auto showAll = [list, framed] { framed->pending = !ShowAllColumns(*list); };
        QObject::connect(files, &QFileSystemModel::directoryLoaded, list, showAll);
        QObject::connect(fit, &QTimer::timeout, list, showAll);
        auto later = [fit] { fit->start(); };
        QObject::connect(proxy, &QAbstractItemModel::rowsInserted, fit, later);
        QObject::connect(proxy, &QAbstractItemModel::layoutChanged, fit, later);
        QObject::connect(proxy, &QAbstractItemModel::modelReset, fit, later);
    }
}
} // namespace

static std::vector<std::string> RunFileDialog(QWidget *owner, const FileDialogRequest &request, TFileMode mode)
{
    QFileDialog dialog(owner, QString::fromStdString(request.title), QString::fromStdString(request.initialDir),
                       QString::fromStdString(TQtPrompt::QtFilter(request.filter)));
    InFrontOf(dialog, owner);
    UseFileList(dialog);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save || request.anyName ? QFileDialog::AnyFile
                       : mode == TFileMode::Several    ? QFileDialog::ExistingFiles
                                                       : QFileDialog::ExistingFile);
    // The caller asks before overwriting, with its own text.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    std::string ext = request.defaultExt;
    while (!ext.empty() && (ext[0] == '*' || ext[0] == '.'))
        ext.erase(0, 1);
    if (!ext.empty())
        dialog.setDefaultSuffix(QString::fromStdString(ext));
    if (!request.fileName.empty())
        dialog.selectFile(QString::fromStdString(request.fileName));
    std::vector<std::string> files;
    if (dialog.exec() != QDialog::Accepted)
        return files;
    for (const QString &f : dialog.selectedFiles())
        files.push_back(f.toStdString());
    return files;
}

std::optional<std::string> TQtPrompt::File(const FileDialogRequest &request)
{
    if (!CheckGuiThread("file dialog")) {
        std::optional<std::string> answer{};
        RunOnGuiThread([&] { answer = File(request); });
        return answer;
    }
    auto files = RunFileDialog(Owner(), request, TFileMode::One);
    if (files.empty())
        return std::nullopt;
    return files.front();
}

std::vector<std::string> TQtPrompt::Files(const FileDialogRequest &request)
{
    if (!CheckGuiThread("file dialog")) {
        std::vector<std::string> answer{};
        RunOnGuiThread([&] { answer = Files(request); });
        return answer;
    }
    return RunFileDialog(Owner(), request, TFileMode::Several);
}

std::optional<std::string> TQtPrompt::Folder(const std::string &caption, const std::string &initial)
{
    if (!CheckGuiThread("folder dialog")) {
        std::optional<std::string> answer{};
        RunOnGuiThread([&] { answer = Folder(caption, initial); });
        return answer;
    }
    QWidget *owner = Owner();
    QFileDialog dialog(owner, QString::fromStdString(caption), QString::fromStdString(initial));
    InFrontOf(dialog, owner);
    UseFileList(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

bool TQtPrompt::Wait(const std::string &caption, const std::string &text, const std::string &cancelText,
                     const std::function<bool()> &done)
{
    if (!CheckGuiThread("wait box")) {
        bool answer{};
        RunOnGuiThread([&] { answer = Wait(caption, text, cancelText, done); });
        return answer;
    }
    if (done())
        return false;
    QWidget *owner = Owner();
    QProgressDialog box(QString::fromStdString(text), QString::fromStdString(cancelText), 0, 0, owner);
    InFrontOf(box, owner);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setMinimumDuration(0);
    box.setAutoClose(false);
    box.setAutoReset(false);
    bool cancelled = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &box, [&] {
        if (done())
            box.accept();
    });
    QObject::connect(&box, &QProgressDialog::canceled, &box, [&] {
        cancelled = true;
        box.reject();
    });
    poll.start(30);
    box.exec();
    return cancelled;
}

} // namespace orlo
