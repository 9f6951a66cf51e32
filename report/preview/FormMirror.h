#pragma once

class QWidget;

// Forms placed by absolute positions: under a right-to-left layout direction each direct child
// moves to the mirrored place (its right edge where its left edge was, seen from the other side).
// Does nothing under left-to-right.
void MirrorChildrenForLayoutDirection(QWidget *form);
