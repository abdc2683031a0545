#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace numora {

class TThreadLoad;

// The please-wait box: "잠시만 기다리세요." with a growing row of dots while
// it is shown. Centred over the main window, or over the screen during
// start-up; it never takes the focus.
class TfmLoading : public QWidget {
    Q_OBJECT
public:
    TfmLoading();
    ~TfmLoading() override;

    // Shows the box and starts its animation unless it already runs.
    // Throws std::system_error when the animation cannot be started.
    void showOverlay();

    // The running animation, or null.
    TThreadLoad* animation() const { return FThreadLoad.get(); }

    QLabel* lbLoading = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormCloseQuery();

    std::unique_ptr<TThreadLoad> FThreadLoad;
};

// The shown overlay; null while there is none.
extern TfmLoading* fmLoading;

} // namespace numora
