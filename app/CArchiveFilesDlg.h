#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;

// The folder scan's choices: folders and masks as "|" lists and whether subfolders count. Read
// from and written back to the "ImportRecord" settings.
class CArchiveFilesDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CArchiveFilesDlg(QWidget* parent = nullptr);

    QString Folders() const;
    QString Masks() const;
    bool WithSubfolders() const;
    // Writes the choices to the settings.
    void Store() const;

private:
    void AddFolder();

    QLineEdit* m_folders;
    QLineEdit* m_masks;
    QCheckBox* m_subfolders;
};
