#pragma once
// The first-run wizard: the documents page (CFirstRun1) and the machine-settings page
// (CFirstRun2) in a wizard titled "Welcome to Tellurix!".
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWizard>
#include <QWizardPage>

#include <functional>

#include "app/userfolder/UserFolder.h"

namespace Tellurix {

// Answers the folder the user picks as the documents folder's parent; empty on Cancel.
using ParentFolderChooser = std::function<QString(QWidget* parent, const QString& title)>;

class CFirstRun1 : public QWizardPage {
public:
    static constexpr const char* kBrowseTitle = "Choose a parent location for the Tellurix documents folder:";

    CFirstRun1(const UserFolder::FirstRunPages& pages, ParentFolderChooser choose);
    // Each activation: the default path again, the box as the flag stands.
    void Activate();
    QString Path() const { return path->text(); }
    bool CreateDocuments() const { return createDocuments; }

private:
    void Browse();

    std::string defaultPath;
    ParentFolderChooser choose;
    QLineEdit* path = nullptr;
    QPushButton* browse = nullptr;
    QCheckBox* box = nullptr;
    bool createDocuments = true;
};

class CFirstRun2 : public QWizardPage {
public:
    explicit CFirstRun2(const UserFolder::FirstRunPages& pages);
};

class CFirstRunSheet : public QWizard {
public:
    static constexpr const char* kTitle = "Welcome to Tellurix!";

    CFirstRunSheet(const UserFolder::FirstRunPages& pages, ParentFolderChooser choose = {}, QWidget* parent = nullptr);
    // What the user decided: kWizardFinish once accepted.
    UserFolder::FirstRunAnswer Answer() const;

    CFirstRun1* DocumentsPage() const { return documents; }
    CFirstRun2* SettingsPage() const { return settings; }

private:
    CFirstRun1* documents = nullptr;
    CFirstRun2* settings = nullptr;
};

// The wizard that start-up runs on the window path.
class QtFirstRunWizard : public UserFolder::FirstRunWizard {
public:
    UserFolder::FirstRunAnswer Run(const UserFolder::FirstRunPages& pages) override;
    // Null: the desktop's folder dialog.
    ParentFolderChooser chooseParentFolder;
};

} // namespace Tellurix
