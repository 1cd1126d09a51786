#pragma once
#include "view_interfaces/IVideoformatFramerateDialog.h"

#include <QDialog>

class QDialogButtonBox;

namespace app::QtView {

class ListParameter;
class PropertyGrid;

// Pixel format, resolution and frame rate for a device whose live start failed. Each choice is reported at once;
// the dialog's answer (OK true; Cancel, Esc or the close button false) is reported exactly once.
class QtVideoformatFramerateDialog : public QDialog, public IVideoformatFramerateDialog {
    Q_OBJECT
public:
    explicit QtVideoformatFramerateDialog(QWidget* parent);
    ~QtVideoformatFramerateDialog() override;

    void setDevice(std::string modelName, std::string serialNumber) override;
    std::string pixelFormat() override { return pixelFormat_; }
    orvix::Vec2<int> resolution() override { return resolution_; }
    double frameRate() override { return frameRate_; }

    ListParameter* pixelFormatRow() const { return pixelFormatRow_; }
    ListParameter* resolutionRow() const { return resolutionRow_; }
    ListParameter* frameRateRow() const { return frameRateRow_; }
    QDialogButtonBox* buttons() const { return buttons_; }

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void choosePixelFormat(const std::string& name);
    void fillFrameRates();
    void pixelFormatChosen(const std::wstring& text);
    void resolutionChosen(const std::wstring& text);
    void frameRateChosen(const std::wstring& text);
    void finish(bool accepted);

    QDialogButtonBox* buttons_;
    PropertyGrid* grid_;
    ListParameter* pixelFormatRow_;
    ListParameter* resolutionRow_;
    ListParameter* frameRateRow_;
    std::string pixelFormat_;
    orvix::Vec2<int> resolution_{0, 0};
    double frameRate_ = 0.0;
    bool finished_ = false;
};

} // namespace app::QtView
