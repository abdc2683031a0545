#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace numora {

class ClickLabel;
class TCallSound;
class TMediaPlayer;
class TNewestBlink;
class TOrderRefresh;

// The board's main window. Its creation runs the start-up sequence; showing
// it starts the board; closing it stops the board and ends the program.
class TfmDidMain : public QWidget {
    Q_OBJECT
public:
    // showPercent shows a start-up percentage on the splash (may be empty).
    explicit TfmDidMain(std::function<void(const QString&)> showPercent = {});
    ~TfmDidMain() override;

    // The start-up sequence. Leaves with the board laid out, or with
    // FStarting cleared and the end request filed.
    void FormCreate();
    void FormShow();
    void FormClose();
    void imgLogoDblClick();
    // Opens the option editor; the board refreshes again once it is closed.
    void lbRightDblClick();
    // Opens the header and footer editor; the board refreshes again once it is closed.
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
    void PauseRefresh();
    void ResumeRefresh();

    TOrderRefresh& refresh() const { return *FRefresh; }
    TCallSound& callSound() const { return *FCallSound; }
    TNewestBlink& blink() const { return *FBlink; }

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

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    // The board layout block and the start of the board.
    QStringList LayoutBoard();
    void StartBoard();
    void showPercent(const QString& percent);

    std::function<void(const QString&)> FShowPercent;
    std::unique_ptr<TMediaPlayer> MdPlay;
    std::unique_ptr<TCallSound> FCallSound;
    std::unique_ptr<TNewestBlink> FBlink;
    std::unique_ptr<TOrderRefresh> FRefresh;
};

} // namespace numora
