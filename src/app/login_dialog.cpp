#include "app/login_dialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kalvet {

LoginDialog::LoginDialog(const CredentialsRequest& request, QWidget* parent)
    : QDialog(parent), m_user(new QLineEdit(this)), m_password(new QLineEdit(this))
{
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QCoreApplication::applicationName());
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* where = new QLabel(QStringLiteral("Вход в реестр: база данных «%1» на сервере %2.\n"
                                            "Введите имя своей учётной записи и пароль.")
                                 .arg(QString::fromStdString(request.database), QString::fromStdString(request.server)),
                             this);
    where->setObjectName(QStringLiteral("LoginPlace"));
    where->setWordWrap(true);
    layout->addWidget(where);

    if (!request.refusal.empty()) {
        auto* refusal = new QLabel(QString::fromStdString(request.refusal), this);
        refusal->setObjectName(QStringLiteral("LoginRefusal"));
        refusal->setWordWrap(true);
        refusal->setStyleSheet(QStringLiteral("color: rgb(170, 0, 0);"));
        layout->addWidget(refusal);
    }

    auto* fields = new QFormLayout;
    m_user->setObjectName(QStringLiteral("LoginUser"));
    m_user->setText(QString::fromStdString(request.user));
    m_password->setObjectName(QStringLiteral("LoginPassword"));
    // Typed, never shown, never copied out.
    m_password->setEchoMode(QLineEdit::Password);
    fields->addRow(QStringLiteral("Учётная запись:"), m_user);
    fields->addRow(QStringLiteral("Пароль:"), m_password);
    layout->addLayout(fields);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Войти"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The password is what is missing when the account is known.
    (m_user->text().isEmpty() ? m_user : m_password)->setFocus();
    setMinimumWidth(420);
    adjustSize();
}

Credentials LoginDialog::credentials() const
{
    return {m_user->text().trimmed().toStdString(), m_password->text().toStdString()};
}

} // namespace kalvet
