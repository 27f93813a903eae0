// A check box that the program can set without a change notification.
#pragma once

#include <QCheckBox>

namespace q5 {

class CMyCheckBoxUI : public QCheckBox {
    Q_OBJECT
    Q_CLASSINFO("q5kind", "MyCheckBox")
    Q_CLASSINFO("q5interface", "MyCheckBox")

public:
    explicit CMyCheckBoxUI(QWidget* parent = nullptr);

    // Sets the check state without notifying; other members of its group are cleared as by a
    // normal selection.
    void SetCheckSilent(bool checked);
};

}  // namespace q5
