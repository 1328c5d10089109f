#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace novaro::routines {

// A client the routine screens offer: the relation is active.
struct ClientChoice {
  QString id;    // the client's user id
  QString name;  // full name, else e-mail, else the id
  bool hasGym = false;

  bool operator==(const ClientChoice&) const = default;
};

// What the routine screens need to know of the signed-in trainer and their clients,
// without depending on the account and client stores themselves (the shell adapts them).
class TrainerDirectory : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // None until the signed-in trainer's profile is known.
  virtual std::optional<QString> trainerId() const = 0;
  // Clients whose relation is active, in the order of the clients list.
  virtual QList<ClientChoice> activeClients() const = 0;
  // The full name of any client in the list; none when not listed or without one.
  virtual std::optional<QString> clientFullName(const QString& clientId) const = 0;
  // Loads the trainer's clients (failures stay with the clients store).
  virtual void loadClients() = 0;

 Q_SIGNALS:
  // The trainer's profile or the clients changed.
  void changed();
};

}  // namespace novaro::routines
