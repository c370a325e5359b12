#pragma once
// A doubly linked list threaded through its elements, so that listing one allocates nothing: the
// waiters a context drops when it shuts down (the event's, the HTTP engine's). The list holds each
// element alive while it is listed. `IntrusiveList` takes no lock, its owner guards it;
// `ClosableIntrusiveList` has a lock of its own and refuses new elements once it is closed.

#include <memory>
#include <mutex>
#include <utility>

namespace zentrova::platform {

/// What an element carries to stand in one list; touched only by that list.
template <typename T>
struct IntrusiveListLinks {
    T* previous = nullptr;
    T* next = nullptr;
    std::shared_ptr<T> self; // the list's hold while listed
};

template <typename T, IntrusiveListLinks<T> T::*links>
class IntrusiveList {
public:
    IntrusiveList() = default;
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    /// Lists an element that is not listed, first.
    void pushFront(const std::shared_ptr<T>& element) {
        auto& l = element.get()->*links;
        l.self = element;
        l.previous = nullptr;
        l.next = first_;
        if (first_ != nullptr)
            (first_->*links).previous = element.get();
        first_ = element.get();
        if (last_ == nullptr)
            last_ = first_;
    }
    /// Lists an element that is not listed, last.
    void pushBack(const std::shared_ptr<T>& element) {
        auto& l = element.get()->*links;
        l.self = element;
        l.next = nullptr;
        l.previous = last_;
        if (last_ != nullptr)
            (last_->*links).next = element.get();
        else
            first_ = element.get();
        last_ = element.get();
    }
    /// Unlists `element` when it is listed here; returns the list's hold on it (null when it was not
    /// listed), for the caller to let go outside its lock, as it may be the last.
    std::shared_ptr<T> remove(T& element) {
        auto& l = element.*links;
        if (!l.self)
            return nullptr;
        if (l.previous != nullptr)
            (l.previous->*links).next = l.next;
        else
            first_ = l.next;
        if (l.next != nullptr)
            (l.next->*links).previous = l.previous;
        else
            last_ = l.previous;
        l.previous = l.next = nullptr;
        return std::move(l.self);
    }
    /// Unlists the first element and returns it; null when the list is empty.
    std::shared_ptr<T> popFront() { return first_ == nullptr ? nullptr : remove(*first_); }
    bool empty() const { return first_ == nullptr; }

private:
    T* first_ = nullptr;
    T* last_ = nullptr;
};

/// The elements waited for in one execution context: any thread lists and unlists them, and the
/// context's shutdown closes the list and takes them one by one.
template <typename T, IntrusiveListLinks<T> T::*links>
class ClosableIntrusiveList {
public:
    /// Lists `element` first; false, listing nothing, once the list is closed.
    bool add(const std::shared_ptr<T>& element) {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        list_.pushFront(element);
        return true;
    }
    /// As IntrusiveList::remove: the hold comes back to be let go outside every lock.
    std::shared_ptr<T> remove(T& element) {
        std::lock_guard lock(mutex_);
        return list_.remove(element);
    }
    /// Closes the list for good and unlists its first element; null once it is empty. An element
    /// taken is handled outside the lock, so one that is unlisted meanwhile is simply not taken.
    std::shared_ptr<T> closeAndPopFront() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        return list_.popFront();
    }

private:
    std::mutex mutex_;
    bool closed_ = false;
    IntrusiveList<T, links> list_;
};

} // namespace zentrova::platform
