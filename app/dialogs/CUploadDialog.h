#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// What the person chose for one publication.
struct UploadChoice
{
    bool editMode = false;
    bool downloadButton = false;
    QString days = QStringLiteral("10");
    QString service; // the service's address as kept (CPublishClient::ServiceKey)
    QString token;   // empty: the one kept in the keyring for the service
    bool keepToken = false;
};

// "Wissensdatenbank ins Internet stellen": whether the diagram may be edited and downloaded
// online, how many days it stays, and the service with the person's token. The token field is
// a password field; a token kept in the keyring for the shown service is not shown, and leaving
// the field empty uses it. Without a keyring the dialog says so, and the token is asked for each
// time.
class CUploadDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMaxDays = 10;

    // keptFor: the service whose token the keyring holds, empty when none.
    CUploadDialog(QWidget* parent, int maxDays, bool keyringAvailable, const QString& service,
                  const QString& keptFor);

    UploadChoice Choice() const;

    // The days offered up to maxDays: 1 to 9, then 10, 20, 30, ...
    static QStringList DayChoices(int maxDays);

    void accept() override;

private:
    QCheckBox* m_editMode;
    QCheckBox* m_downloadButton;
    QComboBox* m_days;
    QLineEdit* m_service;
    QLineEdit* m_token;
    QCheckBox* m_keepToken = nullptr;
    QLabel* m_error;
    QString m_keptFor;
};
