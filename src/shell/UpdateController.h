#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <optional>

#include "shell/UpdateClient.h"

namespace novaro::shell {

struct UpdateDialogState {
  enum class Status { Idle, Available, Downloading, Installing, Error };
  Status status = Status::Idle;
  std::optional<UpdateOffer> offer;
  qint64 downloaded = 0;
  std::optional<qint64> total;

  bool isOpen() const { return status != Status::Idle; }
  bool isBusy() const { return status == Status::Downloading || status == Status::Installing; }
  // The offer of a package install: told about, updated with the system's package tools.
  bool isPackageOffer() const { return offer && offer->installKind == InstallKind::Package; }
  // The bar's value: the rounded percentage when a total is known, otherwise 40 as an activity mark.
  int progressValue() const;
  bool hasPercent() const;
};

// What the update dialog of one window shows: one check when the window's signed-in frame
// appears, the download and install with progress, and the closing rules (no closing while busy).
class UpdateController final : public QObject {
  Q_OBJECT

 public:
  explicit UpdateController(UpdateClient& client, QObject* parent = nullptr);

  const UpdateDialogState& state() const { return m_state; }

  // Asks the feed once; a failure is logged and treated as "no update". `stillWanted` is asked
  // after the answer so a window that went away (or signed out) meanwhile shows nothing.
  QCoro::Task<void> check(std::function<bool()> stillWanted = {});
  // "Install and restart" and "Retry". Never throws; failures end in the error state. Does
  // nothing for a package install.
  QCoro::Task<void> install();
  // "Later", the close button, Escape, a click outside: ignored while busy. Returns whether it closed.
  bool close();

 Q_SIGNALS:
  void changed();

 private:
  void set(UpdateDialogState state);

  UpdateClient& m_client;
  UpdateDialogState m_state;
  bool m_checked = false;
};

}  // namespace novaro::shell
