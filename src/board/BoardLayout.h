#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace numora {

class TfmDidMain;
class TIniInfo;

// The layout block of the start-up sequence: panels, header, right heading,
// logo, footer and the number labels, for the form's display setting, with
// texts and fonts from section "DID" of "Option.Ini".
class BoardLayout {
public:
    BoardLayout(TfmDidMain& form, TIniInfo& config, QString programFolder,
                std::function<void(const QString&)> showPercent);

    // Lays out every control, also past a bad setting: a font size or colour
    // that is not a decimal integer takes its default, a logo file that
    // cannot be loaded leaves the logo empty. Returns a message for each.
    [[nodiscard]] QStringList Run();

private:
    QString setting(const QString& key, const QString& defaultValue);
    int number(const QString& key, int defaultValue);
    void layOutPanels(bool full);
    void layOutHeader(bool full);
    void layOutRightHeading();
    void loadLogo(bool full);
    void layOutFooter(bool full);

    TfmDidMain& FForm;
    TIniInfo& FConfig;
    QString FProgramFolder;
    std::function<void(const QString&)> FShowPercent;
    QStringList FProblems;
};

// Place and style the six ready and five preparing number labels from the
// panel sizes; their captions are cleared.
void ArrangeOrderLabels(TfmDidMain& form);
void ArrangeReadyLabels(TfmDidMain& form);

} // namespace numora
