/*
 * Couples a tab header and a stacked page body, both found among the control's direct children.
 * Tabs are checkable and auto-exclusive, so checking one unchecks the others, and clicking tab i
 * selects page i. Wiring runs on every show, and a dynamic property on each tab ensures it is
 * connected only once.
 */
#include "ui/CStackWinUI.h"

namespace q5 {

CStackWinItemUI::CStackWinItemUI(QWidget* parent) : QPushButton(parent) {
    setCheckable(true);
    setAutoExclusive(true);
}

CStackWinHeaderUI::CStackWinHeaderUI(QWidget* parent) : QWidget(parent) {}

QList<CStackWinItemUI*> CStackWinHeaderUI::Items() const {
    return findChildren<CStackWinItemUI*>(Qt::FindDirectChildrenOnly);
}

CStackWinBodyUI::CStackWinBodyUI(QWidget* parent) : QStackedWidget(parent) {}

CStackWinUI::CStackWinUI(QWidget* parent) : QWidget(parent) {}

CStackWinHeaderUI* CStackWinUI::Header() const {
    return findChild<CStackWinHeaderUI*>(QString(), Qt::FindDirectChildrenOnly);
}

CStackWinBodyUI* CStackWinUI::Body() const {
    return findChild<CStackWinBodyUI*>(QString(), Qt::FindDirectChildrenOnly);
}

bool CStackWinUI::SelectPage(int index) {
    CStackWinBodyUI* body = Body();
    if (body == nullptr || index < 0 || index >= body->count()) return false;
    body->setCurrentIndex(index);
    if (CStackWinHeaderUI* header = Header()) {
        const QList<CStackWinItemUI*> tabs = header->Items();
        // A body with more pages than tabs still switches page; the previously checked tab then
        // stays checked.
        if (index < tabs.size()) tabs[index]->setChecked(true);
    }
    return true;
}

int CStackWinUI::CurrentPage() const {
    CStackWinBodyUI* body = Body();
    return body != nullptr ? body->currentIndex() : -1;
}

void CStackWinUI::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ConnectTabs();
}

void CStackWinUI::ConnectTabs() {
    CStackWinHeaderUI* header = Header();
    if (header == nullptr) return;
    const QList<CStackWinItemUI*> tabs = header->Items();
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs[i]->property("q5StackTab").toBool()) continue;
        tabs[i]->setProperty("q5StackTab", true);
        // The index captured here is the tab's position in Items at the moment of wiring.
        connect(tabs[i], &QAbstractButton::clicked, this, [this, i] { SelectPage(i); });
    }
    // Selecting the current page again checks the matching tab, for example tab 0 on the first
    // show.
    if (CurrentPage() >= 0) SelectPage(CurrentPage());
}

}  // namespace q5
