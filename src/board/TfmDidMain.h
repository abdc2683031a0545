#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;

namespace numora {

class ClickLabel;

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

    int FDisplaySetting() const;
    void setDisplaySetting(int value);

    int ShowMessageBox(const QString& Text, const QString& Detail, int ButtonMode, bool WriteLog);
    void ShowLoading(bool Visible);

    // Number labels by name: "lbOrder0" n (ready, 1..6), "lbReady0" n (preparing, 1..5).
    QLabel* label(const QString& name) const;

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
    void LayoutBoard();
    void StartBoard();
    void showPercent(const QString& percent);

    std::function<void(const QString&)> FShowPercent;
};

} // namespace numora
