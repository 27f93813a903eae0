// The create-control callback: how a window (or a list building its items) makes the controls
// for tags that the toolkit does not know.
#pragma once

#include <QString>

class QWidget;

namespace q5 {

class IControlFactory {
public:
    // Returns a new control for the tag, made a child of parent, or nullptr to let the toolkit
    // create its own control for the tag.
    virtual QWidget* CreateControl(const QString& tag, QWidget* parent) = 0;

protected:
    ~IControlFactory() = default;
};

}  // namespace q5
