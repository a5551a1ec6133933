#pragma once
// The update dialog (321): the announced and the current version, the channel, the change
// list and the automatic-check box; OK (or the upgrade page) and the ignore button.
#include <QDialog>

#include "app/update/UpdateCheck.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Tellurix {

class CUpdateCheckerDlg : public QDialog {
public:
    static constexpr const char* kReleaseChannel = "Release (Stable)";
    static constexpr const char* kBetaChannel = "Development (Beta)";

    CUpdateCheckerDlg(bool autoCheck, UpdateCheck::ChannelFetch fetch, const UpgradeCheckInfo& info,
                      QWidget* parent = nullptr);

    bool AutoCheck() const { return autoCheck; }
    const UpgradeCheckInfo& Info() const { return info; }
    void Refresh();

private:
    void ChannelChosen(int index);

    bool autoCheck;
    UpdateCheck::ChannelFetch fetch;
    UpgradeCheckInfo info;
    QLineEdit* latest = nullptr;
    QLineEdit* current = nullptr;
    QComboBox* channels = nullptr;
    QPlainTextEdit* changes = nullptr;
    QCheckBox* box = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* ignore = nullptr;
};

// The dialog as the update check runs it, owned by `parent`'s window.
class QtUpdateCheckDialog : public UpdateCheck::Dialog {
public:
    int Run(bool& autoCheck, UpgradeCheckInfo& info, const UpdateCheck::ChannelFetch& fetch) override;
    QWidget* parent = nullptr;
};

} // namespace Tellurix
