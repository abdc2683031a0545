#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace numora {

class ClickLabel;
class CallSound;
class MediaPlayer;
class NewestBlink;
class OrderRefresh;

// The board's main window. Start-up lays it out; showing it starts the board;
// closing it stops the board and ends the program. A double-click on a
// heading asks for a settings editor, which the program opens over it.
class TfmDidMain : public QWidget {
    Q_OBJECT
public:
    // showPercent shows a start-up percentage on the splash (may be empty).
    explicit TfmDidMain(std::function<void(const QString&)> showPercent = {});
    ~TfmDidMain() override;

    void FormShow();
    void FormClose();
    // Start-up puts the board on the screen before the board starts: while
    // held, showing the board does not start it; releaseStart() starts a
    // shown board once the event loop runs.
    void holdStart();
    void releaseStart();
    void imgLogoDblClick();
    void lbRightDblClick();
    void lbTopDblClick();

    int FDisplaySetting() const;
    void setDisplaySetting(int value);

    int ShowMessageBox(const QString& Text, const QString& Detail, int ButtonMode, bool WriteLog);
    void ShowLoading(bool Visible);

    // Number labels by name: "lbOrder0" n (ready, 1..6), "lbReady0" n (preparing, 1..5).
    QLabel* label(const QString& name) const;

    // The board's options of this PC (again after the option editor saved
    // them) and the business date; both report their own failures.
    void ReadDidOptions();
    void LoadSaleDate();
    // A settings screen holds the refresh while it is open; after it the
    // board refreshes within 100 ms.
    void pauseRefresh();
    void resumeRefresh();

    // The board layout block of start-up: returns the problems met (values
    // that took their defaults, a logo that did not load).
    QStringList layoutBoard();
    // Start-up's percentages on the splash.
    void showPercent(const QString& percent);

    OrderRefresh& refresh() const { return *FRefresh; }
    CallSound& callSound() const { return *FCallSound; }
    NewestBlink& blink() const { return *FBlink; }

    bool FStarting = false;
    QTimer Timer1;
    QTimer Timer2;
    QTimer Timer3;

    QWidget* pnlRight = nullptr;
    QWidget* pnlLine = nullptr;
    ClickLabel* lbRight = nullptr;
    QWidget* pnlImge = nullptr;
    ClickLabel* imgLogo = nullptr;
    QWidget* pnlTop = nullptr;
    ClickLabel* lbTop = nullptr;
    QWidget* pnlDown = nullptr;
    QLabel* lbDown = nullptr;
    QWidget* pnlBody = nullptr;

signals:
    // The right-hand heading was double-clicked: the option editor.
    void optionEditorRequested();
    // The header was double-clicked: the header and footer editor.
    void titleEditorRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void startBoard();

    std::function<void(const QString&)> FShowPercent;
    bool FStartHeld = false;
    std::unique_ptr<MediaPlayer> MdPlay;
    std::unique_ptr<CallSound> FCallSound;
    std::unique_ptr<NewestBlink> FBlink;
    std::unique_ptr<OrderRefresh> FRefresh;
};

} // namespace numora
