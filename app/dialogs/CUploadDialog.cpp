/*
 * Lays out the publish dialog and checks it on OK: a service and a token are required unless the
 * service matches the one whose token is kept, and the service must pass CPublishClient's security
 * check; otherwise an error label is shown and the dialog stays open. Choice collects the widgets
 * into one UploadChoice, passing the address through CPublishClient::ServiceKey, the same key that
 * accept and showKept compare with the kept one.
 */
#include "app/dialogs/CUploadDialog.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "import/publish/CPublishClient.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

CUploadDialog::CUploadDialog(QWidget* parent, int maxDays, bool keyringAvailable, const QString& service,
                             const QString& keptFor)
    : QDialog(parent)
    , m_editMode(new QCheckBox(LoadString(IDS_UPLOAD_DLG_EDIT_MODE), this))
    , m_downloadButton(new QCheckBox(LoadString(IDS_UPLOAD_DLG_DOWNLOAD), this))
    , m_days(new QComboBox(this))
    , m_service(new QLineEdit(service, this))
    , m_token(new QLineEdit(this))
    , m_error(new QLabel(this))
    , m_keptFor(keptFor)
{
    setWindowTitle(LoadString(IDS_UPLOAD_DLG_CAPTION));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(LoadString(IDS_UPLOAD_DLG_TITLE), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);
    layout->addWidget(title);
    auto* text = new QLabel(LoadString(IDS_UPLOAD_DLG_TEXT), this);
    text->setWordWrap(true);
    layout->addWidget(text);

    m_editMode->setObjectName(u"EditMode"_s);
    // Our service shows a published knowledge base read-only: the choice is shown, but not offered.
    m_editMode->setEnabled(false);
    m_editMode->setToolTip(LoadString(IDS_UPLOAD_DLG_EDIT_MODE_OFF));
    m_downloadButton->setObjectName(u"DownloadButton"_s);
    layout->addWidget(m_editMode);
    layout->addWidget(m_downloadButton);
    auto* days = new QHBoxLayout;
    days->addWidget(new QLabel(LoadString(IDS_UPLOAD_DLG_DAYS_BEFORE), this));
    m_days->setObjectName(u"OnlineAvailable"_s);
    m_days->addItems(DayChoices(maxDays));
    // The last and largest number of days is preselected.
    m_days->setCurrentIndex(m_days->count() - 1);
    days->addWidget(m_days);
    days->addWidget(new QLabel(LoadString(IDS_UPLOAD_DLG_DAYS_AFTER), this));
    days->addStretch();
    layout->addLayout(days);

    auto* form = new QFormLayout;
    m_service->setObjectName(u"Service"_s);
    m_service->setPlaceholderText(u"https://"_s);
    form->addRow(LoadString(IDS_UPLOAD_DLG_SERVICE), m_service);
    m_token->setObjectName(u"Token"_s);
    m_token->setEchoMode(QLineEdit::Password);
    form->addRow(LoadString(IDS_UPLOAD_DLG_TOKEN), m_token);
    layout->addLayout(form);
    // Without a keyring m_keepToken stays null and a note is shown instead; Choice then reports
    // keepToken as false.
    if (keyringAvailable) {
        m_keepToken = new QCheckBox(LoadString(IDS_UPLOAD_DLG_KEEP_TOKEN), this);
        m_keepToken->setObjectName(u"KeepToken"_s);
        m_keepToken->setChecked(true);
        layout->addWidget(m_keepToken);
    } else {
        auto* none = new QLabel(LoadString(IDS_UPLOAD_DLG_NO_KEYRING), this);
        none->setObjectName(u"NoKeyring"_s);
        none->setWordWrap(true);
        layout->addWidget(none);
    }
    // The placeholder follows the address: only the service whose token is kept may go without one.
    auto showKept = [this] {
        // An empty kept key never matches, so without a kept token the placeholder stays empty.
        const bool kept = !m_keptFor.isEmpty() && CPublishClient::ServiceKey(m_service->text()) == m_keptFor;
        m_token->setPlaceholderText(kept ? LoadString(IDS_UPLOAD_DLG_TOKEN_KEPT) : QString());
    };
    // Run once for the initial address, then again on every edit of it.
    showKept();
    connect(m_service, &QLineEdit::textChanged, this, showKept);

    m_error->setObjectName(u"Error"_s);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(u"color: #b00020;"_s);
    m_error->hide();
    layout->addWidget(m_error);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The buttons keep their standard roles, so accepted and rejected still come from them with
    // the replaced texts.
    buttons->button(QDialogButtonBox::Ok)->setText(LoadString(IDS_BUTTON_DIALOG_OK));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(u"ButtonOK"_s);
    buttons->button(QDialogButtonBox::Cancel)->setText(LoadString(IDS_BUTTON_CANCEL));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(u"ButtonCancel"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(560);
}

QStringList CUploadDialog::DayChoices(int maxDays)
{
    QStringList days;
    // For example maxDays 35 gives 1 to 9, then 10, 20 and 30; maxDays 0 gives an empty list.
    for (int day = 1; day <= 9 && day <= maxDays; ++day) {
        days << QString::number(day);
    }
    for (int day = 10; day <= maxDays; day += 10) {
        days << QString::number(day);
    }
    return days;
}

UploadChoice CUploadDialog::Choice() const
{
    UploadChoice choice;
    choice.editMode = m_editMode->isChecked();
    choice.downloadButton = m_downloadButton->isChecked();
    // The days are passed on as the chosen text, not as a number.
    choice.days = m_days->currentText();
    choice.service = CPublishClient::ServiceKey(m_service->text());
    // Only the token is trimmed here; the service is passed through ServiceKey.
    choice.token = m_token->text().trimmed();
    choice.keepToken = m_keepToken && m_keepToken->isChecked();
    return choice;
}

void CUploadDialog::accept()
{
    const UploadChoice choice = Choice();
    QString error;
    // A token may be left empty only when the service key equals the kept one; an empty service
    // always fails, even when nothing is kept.
    if (choice.service.isEmpty() || (choice.token.isEmpty() && choice.service != m_keptFor)) {
        error = LoadString(IDS_UPLOAD_DLG_MISSING);
    } else if (!CPublishClient::IsSecureService(choice.service)) {
        error = LoadString(IDS_PUBLISH_NOT_SECURE).arg(choice.service);
    }
    if (!error.isEmpty()) {
        m_error->setText(error);
        m_error->show();
        // Returning without QDialog::accept keeps the dialog open with the message visible.
        return;
    }
    QDialog::accept();
}
