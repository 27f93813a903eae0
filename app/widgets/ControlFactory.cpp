/*
 * Maps skin layout tags to the program's own widgets, each created under the given parent; an
 * unknown tag yields nullptr. Both microphone lists take their parent's skin folder, and only the
 * control list also gets the settings image held by the factory.
 */
#include "app/widgets/ControlFactory.h"

#include "app/widgets/CListControlMicUI.h"
#include "app/widgets/CListMicUI.h"
#include "app/widgets/CMyCheckBoxUI.h"
#include "ui/CMenuUI.h"
#include "ui/CStackWinUI.h"
#include "ui/SkinResources.h"

namespace q5 {
namespace {

bool SameIgnoringCase(const QString& tag, const char* name) {
    return tag.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

}  // namespace

QWidget* CControlFactory::CreateControl(const QString& tag, QWidget* parent) {
    // Tags are tried in order and the first match wins; "StackWin" is compared exactly, so
    // "stackwin" matches none of the tags and yields nullptr.
    if (tag == QLatin1String("StackWin")) return new CStackWinUI(parent);
    if (SameIgnoringCase(tag, "StackWinHeader")) return new CStackWinHeaderUI(parent);
    if (SameIgnoringCase(tag, "StackWinItem")) return new CStackWinItemUI(parent);
    if (SameIgnoringCase(tag, "StackWinBody")) return new CStackWinBodyUI(parent);
    if (SameIgnoringCase(tag, "Menu")) return new CMenuUI(parent);
    if (tag == QLatin1String("MenuElement")) return new CMenuElementUI(parent);
    if (SameIgnoringCase(tag, "MicList")) return new CListMicUI(SkinFolderOf(parent), parent);
    if (SameIgnoringCase(tag, "MicContList")) {
        return new CListControlMicUI(SkinFolderOf(parent), image_, parent);
    }
    if (SameIgnoringCase(tag, "MyCheckBox")) return new CMyCheckBoxUI(parent);
    return nullptr;
}

}  // namespace q5
