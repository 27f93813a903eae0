// A stack of pages with a header of tabs: "StackWin" holds a "StackWinHeader" (its
// "StackWinItem" children are the tabs) and a "StackWinBody" (its children are the pages).
// Selecting the n-th tab shows the n-th page.
#pragma once

#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

namespace q5 {

class CStackWinItemUI : public QPushButton {
    Q_OBJECT
    Q_CLASSINFO("q5kind", "StackWinItem")
    Q_CLASSINFO("q5interface", "StackWinItem")

public:
    explicit CStackWinItemUI(QWidget* parent = nullptr);
};

class CStackWinHeaderUI : public QWidget {
    Q_OBJECT
    Q_CLASSINFO("q5kind", "StackWinHeader")
    Q_CLASSINFO("q5interface", "StackWinHeader")

public:
    explicit CStackWinHeaderUI(QWidget* parent = nullptr);
    QList<CStackWinItemUI*> Items() const;
};

class CStackWinBodyUI : public QStackedWidget {
    Q_OBJECT
    Q_CLASSINFO("q5kind", "StackWinBody")
    Q_CLASSINFO("q5interface", "StackWinBody")

public:
    explicit CStackWinBodyUI(QWidget* parent = nullptr);
};

class CStackWinUI : public QWidget {
    Q_OBJECT
    Q_CLASSINFO("q5kind", "StackWin")
    Q_CLASSINFO("q5interface", "StackWin")

public:
    explicit CStackWinUI(QWidget* parent = nullptr);

    // Shows page index and marks its tab; false when there is no such page.
    bool SelectPage(int index);
    int CurrentPage() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    CStackWinHeaderUI* Header() const;
    CStackWinBodyUI* Body() const;
    void ConnectTabs();
};

}  // namespace q5
