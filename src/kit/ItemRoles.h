#pragma once

#include <Qt>

namespace novaro::kit {

// The data the kit's row delegates read; list models in any layer fill them. Lists are
// parallel: the n-th label belongs to the n-th variant.
enum ItemRole : int {
  IdRole = Qt::UserRole + 1,  // QString: what the row stands for
  AvatarTextRole,             // QString: the name whose initial the avatar shows
  BadgesRole,                 // QStringList: badge texts, in order
  BadgeVariantsRole,          // QStringList: Badge::variantName of each badge
  ActionsRole,                // QStringList: action ids, left to right
  ActionLabelsRole,           // QStringList: the button texts
  ActionVariantsRole,         // QStringList: Button::variantName of each button
  ActionAccessibleNamesRole,  // QStringList: what a screen reader says for each button
  DefaultActionRole,          // QString: what Enter does on the row when no button has focus
  FirstItemRole = Qt::UserRole + 64,  // models' own roles start here
};

}  // namespace novaro::kit
