#pragma once
// The completion certificate of a course, framed; it shows the learner's
// name as the part of the e-mail before the at sign, never the address.

#include <QJsonObject>
#include <QWidget>

namespace lumo {

class CertificatePage : public QWidget {
    Q_OBJECT
public:
    explicit CertificatePage(QJsonObject certificate, QWidget* parent = nullptr);
    const QJsonObject& certificate() const { return _certificate; }

    // "ana" for "ana@example.com"; the whole text without an at sign.
    static QString holderName(const QString& email);

private:
    QJsonObject _certificate;
};

} // namespace lumo
