/*
 * Builds a skeleton layout: one text-line skeleton on top, a row of three card skeletons below,
 * and a trailing stretch that pins both to the top.
 */
#include "shell/LoadingPlaceholder.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kit/Skeleton.h"

namespace novaro::shell {

LoadingPlaceholder::LoadingPlaceholder(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("loadingPlaceholder"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  auto* line = new kit::Skeleton(kit::Skeleton::Variant::Text, 1, this);
  line->setObjectName(QStringLiteral("placeholderTextSkeleton"));
  layout->addWidget(line);
  auto* cards = new QHBoxLayout();
  cards->setSpacing(16);
  for (int i = 0; i < 3; ++i) {
    auto* card = new kit::Skeleton(kit::Skeleton::Variant::Card, 1, this);
    card->setObjectName(QStringLiteral("placeholderCardSkeleton"));
    // Stretch factor 1 on every card splits the row width evenly between the three.
    cards->addWidget(card, 1);
  }
  layout->addLayout(cards);
  layout->addStretch(1);
}

}  // namespace novaro::shell
