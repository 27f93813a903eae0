// The label mark-up of the skin: "<f 0>" ... "</f>" and "<f 1>" ... "</f>" set a run in the
// skin's font 0 or font 1, "<n>" breaks the line. Everything else is plain text.
#pragma once

#include <QString>

namespace q5 {

// The two mark-up fonts as style declarations (for instance "font-size:12px").
struct MarkupFonts {
    QString font0 = QStringLiteral("font-size:12px;");
    QString font1 = QStringLiteral("font-size:14px; font-weight:600;");
};

bool HasMarkup(const QString& text);

// Rich text (HTML) showing the marked-up text; other characters are escaped.
QString MarkupToHtml(const QString& text, const MarkupFonts& fonts);

}  // namespace q5
