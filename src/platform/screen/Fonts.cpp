/*
 * Fills Qt's table of font substitutes, which is consulted when a requested family is not
 * installed and whose entries are tried in list order. The lookup goes by the requested name, so
 * the Korean fonts are entered under their Hangul and Latin spellings alike.
 */
#include "platform/screen/Fonts.h"

#include <QFont>
#include <QStringList>

namespace numora {

void InstallFontSubstitutes() {
    const QStringList gothic{QStringLiteral("NanumGothic"), QStringLiteral("NanumBarunGothic"),
                             QStringLiteral("NanumSquare")};
    // The gothic font stands second, so Korean text still finds Korean glyphs when the serif font
    // is missing.
    const QStringList myeongjo{QStringLiteral("NanumMyeongjo"), QStringLiteral("NanumGothic")};
    // The rows hold references to the two lists above, which therefore have to outlive the loop.
    const struct {
        const char16_t* windowsName;
        const QStringList& installed;
    } korean[] = {
        {u"맑은 고딕", gothic}, {u"Malgun Gothic", gothic}, {u"굴림", gothic},
        {u"Gulim", gothic},     {u"굴림체", gothic},        {u"돋움", gothic},
        {u"Dotum", gothic},     {u"돋움체", gothic},        {u"바탕", myeongjo},
        {u"Batang", myeongjo},  {u"궁서", myeongjo},
    };
    for (const auto& entry : korean)
        QFont::insertSubstitutions(QString::fromUtf16(entry.windowsName), entry.installed);

    QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("Liberation Sans")});
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                               {QStringLiteral("Liberation Serif")});
    QFont::insertSubstitutions(QStringLiteral("Courier New"), {QStringLiteral("Liberation Mono")});
}

} // namespace numora
