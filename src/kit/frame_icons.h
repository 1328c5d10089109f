#pragma once

#include <QColor>
#include <QIcon>

// The frame's line icons, drawn in one colour so they follow the theme's text tokens.
namespace novaro::kit {

enum class FrameIcon { Dashboard, Clients, Routines, Bell, Sun, Moon, Settings, LogOut, Search, Sync, Apple, Google };

QIcon frameIcon(FrameIcon kind, const QColor& color, int size = 18);
// The application mark: a rounded square in `background` with an "N" in `foreground`.
QPixmap appMark(const QColor& background, const QColor& foreground, int size);

}  // namespace novaro::kit
