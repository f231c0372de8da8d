// Drag events as a file manager sends them: Qt's offscreen platform proposes a
// copy where a desktop's file manager proposes a move, which a window that
// takes whatever is proposed answers with Move, telling the source to delete
// its file. These propose Move, whatever the platform would.
#pragma once

#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>

namespace qvx::testing {

template <class Event>
class ProposedMove final : public Event {
 public:
  template <class... Args>
  explicit ProposedMove(Args&&... args) : Event(std::forward<Args>(args)...) {
    this->m_defaultAction = Qt::MoveAction;
    this->m_dropAction = Qt::MoveAction;
  }
};

}  // namespace qvx::testing
