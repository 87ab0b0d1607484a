#pragma once

#include "data/session/credentials.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;

namespace kalvet {

/// The small dialog that asks for the database account and its password when the settings file
/// holds no password: where the database is, the account (suggested when known), the password
/// (never shown), and after a refusal the server's answer. "Войти" gives them, "Отмена" declines.
class LoginDialog final : public QDialog {
    Q_OBJECT

public:
    explicit LoginDialog(const CredentialsRequest& request, QWidget* parent = nullptr);

    /// What was typed.
    Credentials credentials() const;

    QLineEdit* userEdit() const { return m_user; }
    QLineEdit* passwordEdit() const { return m_password; }

private:
    QLineEdit* m_user;
    QLineEdit* m_password;
};

} // namespace kalvet
