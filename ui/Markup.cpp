/*
 * Turns the skin's label mark-up into HTML in a single left-to-right scan: tokens become spans or
 * line breaks and all other characters are escaped. A count of open spans lets a stray "</f>" be
 * dropped and any unclosed runs be closed at the end.
 */
#include "ui/Markup.h"

namespace q5 {
namespace {

bool StartsWithAt(const QString& text, qsizetype at, QLatin1StringView token) {
    return QStringView(text).mid(at).startsWith(token);
}

}  // namespace

bool HasMarkup(const QString& text) {
    return text.contains(QLatin1String("<f ")) || text.contains(QLatin1String("</f>")) ||
           text.contains(QLatin1String("<n>"));
}

QString MarkupToHtml(const QString& text, const MarkupFonts& fonts) {
    QString html;
    int open = 0;  // runs opened and not yet closed
    qsizetype i = 0;
    while (i < text.size()) {
        if (StartsWithAt(text, i, QLatin1String("<n>"))) {
            html += QLatin1String("<br/>");
            i += 3;
        } else if (StartsWithAt(text, i, QLatin1String("</f>"))) {
            if (open > 0) {
                html += QLatin1String("</span>");
                --open;
            }
            i += 4;
        } else if (StartsWithAt(text, i, QLatin1String("<f ")) && i + 4 < text.size() &&
                   text[i + 4] == QLatin1Char('>') && text[i + 3].isDigit()) {
            const QString& style = text[i + 3] == QLatin1Char('1') ? fonts.font1 : fonts.font0;
            html += QStringLiteral("<span style=\"%1\">").arg(style.toHtmlEscaped());
            ++open;
            i += 5;
        } else {
            const QChar c = text[i];
            if (c == QLatin1Char('\n')) {
                html += QLatin1String("<br/>");
            } else {
                html += QString(c).toHtmlEscaped();
            }
            ++i;
        }
    }
    while (open-- > 0) html += QLatin1String("</span>");
    return html;
}

}  // namespace q5
