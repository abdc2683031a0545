#include "settings/TitleEditor.h"

#include "board/LabelStyle.h"
#include "board/LogoPicture.h"
#include "board/TfmDidMain.h"
#include "data/TDM.h"
#include "messages/MessageBox.h"
#include "platform/modal/EndRequest.h"
#include "platform/screen/ScreenScale.h"
#include "platform/text/Text.h"
#include "settings/TfmTitle.h"
#include "ui/Clickable.h"

#include <QFileInfo>
#include <QPixmap>
#include <QScopeGuard>

#include <memory>
#include <optional>
#include <stdexcept>

namespace numora {

namespace {

const QString kSection = QStringLiteral("DID");

void handOver(TfmTitle& form, const TfmDidMain& board, TIniInfo& config) {
    form.edTitleM->setText(board.lbTop->text());
    form.edTitleR->setText(board.lbRight->text());
    form.edTitleD->setText(board.lbDown->text());
    form.edTitleL->setText(config.ReadString(kSection, QStringLiteral("TITLE_LOGO"), QString()));

    form.FTitleFontName = board.lbTop->font().family();
    form.FTitleFontSize = FontPoints(*board.lbTop);
    form.FTitleFontColor = FontColor(*board.lbTop);
    form.FTitleFontStyle =
        config.ReadString(kSection, QStringLiteral("TITLE_FONT_STYLE"), QStringLiteral("1000"));

    form.FDownFontName = board.lbDown->font().family();
    form.FDownFontSize = FontPoints(*board.lbDown);
    form.FDownFontColor = FontColor(*board.lbDown);
    form.FDownFontStyle =
        config.ReadString(kSection, QStringLiteral("DOWN_FONT_STYLE"), QStringLiteral("1000"));
}

// The logo picture of a path as the board shows it: none for an empty path
// or a missing file. Throws for a file that start-up would refuse (no
// picture, or one too large).
std::optional<QPixmap> logoPicture(const QString& path) {
    const QString file = LogoFile(path, DM->programFolder());
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return std::nullopt;
    const QImage picture = ReadLogoPicture(file);
    if (picture.isNull())
        throw std::runtime_error(LogoFailure(path).toStdString());
    return QPixmap::fromImage(picture);
}

// A key that cannot be written ends the save: the board must not show texts
// that the next start would not find.
void writeKey(TIniInfo& config, const QString& key, const QString& value) {
    if (!config.WriteString(kSection, key, value))
        throw std::runtime_error(QStringLiteral("Cannot write %1 to %2: %3")
                                     .arg(key, config.FileName(), config.writeError())
                                     .toStdString());
}

void applyFont(QLabel& label, const QString& name, qint32 size, const QString& style,
               qint32 color) {
    SetFontName(label, name);
    SetFontPoints(label, size);
    ApplyStyleFlags(label, style);
    SetFontColor(label, color);
}

void save(const TfmTitle& form, TfmDidMain& board, TIniInfo& config) {
    const QString main = TrimBlanks(form.FTitleMain);
    const QString right = TrimBlanks(form.FTitleRight);
    const QString down = TrimBlanks(form.FTitleDown);
    const QString logo = TrimBlanks(form.FTitleLogo);
    // A picture that cannot be loaded stops the save before anything is
    // written: a stored path to it would break the board's next start-up.
    const std::optional<QPixmap> picture = logoPicture(logo);

    // Nothing may have pointed the shared component elsewhere while the editor was open.
    config.use(QStringLiteral("Option.Ini"));
    writeKey(config, QStringLiteral("TITLE_MAIN"), main);
    writeKey(config, QStringLiteral("TITLE_RIGHT"), right);
    writeKey(config, QStringLiteral("TITLE_DOWN"), down);
    writeKey(config, QStringLiteral("TITLE_LOGO"), logo);

    board.lbTop->setText(main);
    board.lbRight->setText(right);
    board.lbDown->setText(down);
    if (picture)
        board.imgLogo->setPixmap(*picture);
    else
        board.imgLogo->clear();

    // Sizes go under the keys of the layout in force; the other layout's stay.
    const QString sizeSuffix =
        board.FDisplaySetting() == FullLayout ? QString() : QStringLiteral("_MINI");
    const auto writeFont = [&config, &sizeSuffix](const QString& prefix, const QString& name,
                                                  int size, const QString& style, int color) {
        writeKey(config, prefix + QStringLiteral("_FONT_NAME"), name);
        writeKey(config, prefix + QStringLiteral("_FONT_SIZE") + sizeSuffix, QString::number(size));
        writeKey(config, prefix + QStringLiteral("_FONT_STYLE"), style);
        writeKey(config, prefix + QStringLiteral("_FONT_COLOR"), QString::number(color));
    };
    writeFont(QStringLiteral("TITLE"), form.FTitleFontName, form.FTitleFontSize,
              form.FTitleFontStyle, form.FTitleFontColor);
    writeFont(QStringLiteral("DOWN"), form.FDownFontName, form.FDownFontSize, form.FDownFontStyle,
              form.FDownFontColor);

    applyFont(*board.lbTop, form.FTitleFontName, form.FTitleFontSize, form.FTitleFontStyle,
              form.FTitleFontColor);
    // The right heading has no font of its own: it always shows the header's.
    board.lbRight->setFont(board.lbTop->font());
    SetFontColor(*board.lbRight, FontColor(*board.lbTop));
    applyFont(*board.lbDown, form.FDownFontName, form.FDownFontSize, form.FDownFontStyle,
              form.FDownFontColor);
}

} // namespace

void EditTitles(TfmDidMain& board) {
    board.pauseRefresh();
    const auto resume = qScopeGuard([&board] { board.resumeRefresh(); });

    const auto form = std::make_unique<TfmTitle>();
    fmTitle = form.get();
    const auto forget = qScopeGuard([] { fmTitle = nullptr; });
    try {
        TIniInfo& config = DM->MainConfig;
        config.use(QStringLiteral("Option.Ini"));
        handOver(*form, board, config);
        if (EndRequest::runModal(*form, Unattended::Edits) != ModalOk)
            return;
        save(*form, board, config);
    } catch (const std::exception& error) {
        board.ShowMessageBox(QStringLiteral("DID 상단문구 저장 실패"),
                             TrimBlanks(QString::fromUtf8(error.what())), ButtonOk, true);
    }
}

} // namespace numora
