// Single-threaded signals and slots: a signal calls the member functions connected to it in the order
// of connection; an object that receives calls derives from has_slots, and its destruction removes
// every connection to it, so a signal never calls into a destroyed object.
//
// A slot may connect or disconnect (itself or others) and may destroy the signal's owner while the
// signal runs: connections removed during an emission are not called afterwards, connections added
// during it wait for the next emission, and an emission stops when its signal is destroyed.
// Copying a signal copies its connections; copying a slot object connects the copy to every signal
// the original is connected to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace sigslot {

// The threading policy the signals are named with; only the single-threaded one exists.
class single_threaded {};

namespace detail {

class slot_tracker;

// What a slot object knows of a signal it is connected to.
class signal_link {
public:
    virtual void slot_disconnect(slot_tracker* target) = 0;
    virtual void slot_duplicate(const slot_tracker* from, slot_tracker* to) = 0;

protected:
    ~signal_link() = default;
};

class slot_tracker {
public:
    slot_tracker() = default;
    slot_tracker(const slot_tracker& other) : senders_() { copy_from(other); }
    slot_tracker& operator=(const slot_tracker& other) {
        if (this != &other) {
            disconnect_all();
            copy_from(other);
        }
        return *this;
    }
    virtual ~slot_tracker() { disconnect_all(); }

    void signal_connect(signal_link* sender) {
        if (std::find(senders_.begin(), senders_.end(), sender) == senders_.end())
            senders_.push_back(sender);
    }
    void signal_disconnect(signal_link* sender) {
        senders_.erase(std::remove(senders_.begin(), senders_.end(), sender), senders_.end());
    }
    void disconnect_all() {
        std::vector<signal_link*> senders;
        senders.swap(senders_);
        for (signal_link* s : senders)
            s->slot_disconnect(this);
    }

private:
    void copy_from(const slot_tracker& other) {
        for (signal_link* s : other.senders_) {
            s->slot_duplicate(&other, this);
            senders_.push_back(s);
        }
    }

    std::vector<signal_link*> senders_;
};

template <class... Args>
class signal_impl : public signal_link {
    using call_type = std::function<void(Args...)>;
    struct connection {
        uint64_t id;
        slot_tracker* target;
        // Makes the call for another object of the same class (copies of slot objects).
        std::function<call_type(slot_tracker*)> bind;
        call_type call;
    };

public:
    signal_impl() = default;
    signal_impl(const signal_impl& other) : signal_link() { copy_from(other); }
    signal_impl& operator=(const signal_impl& other) {
        if (this != &other) {
            disconnect_all();
            copy_from(other);
        }
        return *this;
    }
    ~signal_impl() {
        if (alive_)
            *alive_ = false;
        disconnect_all();
    }

    template <class Dest>
    void connect(Dest* target, void (Dest::*method)(Args...)) {
        if (!target || !method)
            return;
        slot_tracker* tracker = target;
        // The cast happens at call time: a copy of a slot object is bound while it is being built.
        auto bind = [method](slot_tracker* t) -> call_type {
            return
                [t, method](Args... args) { (static_cast<Dest*>(t)->*method)(std::forward<Args>(args)...); };
        };
        conns_.push_back({next_id_++, tracker, bind, bind(tracker)});
        tracker->signal_connect(this);
    }

    // Removes every connection to the object.
    void disconnect(slot_tracker* target) {
        if (remove_target(target))
            target->signal_disconnect(this);
    }

    void disconnect_all() {
        std::vector<connection> conns;
        conns.swap(conns_);
        for (auto& c : conns)
            c.target->signal_disconnect(this);
    }

    bool is_empty() const { return conns_.empty(); }

    void emit(Args... args) {
        if (!alive_)
            alive_ = std::make_shared<bool>(true);
        std::shared_ptr<bool> alive = alive_;
        std::vector<uint64_t> ids;
        ids.reserve(conns_.size());
        for (auto& c : conns_)
            ids.push_back(c.id);
        for (uint64_t id : ids) {
            auto it =
                std::find_if(conns_.begin(), conns_.end(), [id](const connection& c) { return c.id == id; });
            if (it == conns_.end())
                continue;
            call_type call = it->call;  // the connection may go away during the call
            call(args...);
            if (!*alive)
                return;
        }
    }
    void operator()(Args... args) { emit(std::forward<Args>(args)...); }

    void slot_disconnect(slot_tracker* target) override { remove_target(target); }
    void slot_duplicate(const slot_tracker* from, slot_tracker* to) override {
        std::vector<connection> added;
        for (auto& c : conns_) {
            if (c.target == from)
                added.push_back({next_id_++, to, c.bind, c.bind(to)});
        }
        conns_.insert(conns_.end(), added.begin(), added.end());
    }

private:
    bool remove_target(slot_tracker* target) {
        auto end = std::remove_if(conns_.begin(), conns_.end(),
                                  [target](const connection& c) { return c.target == target; });
        bool any = end != conns_.end();
        conns_.erase(end, conns_.end());
        return any;
    }
    void copy_from(const signal_impl& other) {
        for (auto& c : other.conns_) {
            conns_.push_back({next_id_++, c.target, c.bind, c.call});
            c.target->signal_connect(this);
        }
    }

    std::vector<connection> conns_;
    uint64_t next_id_ = 1;
    std::shared_ptr<bool> alive_;
};

}  // namespace detail

template <class mt_policy = single_threaded>
class has_slots : public detail::slot_tracker {};

template <class mt_policy = single_threaded>
class signal0 : public detail::signal_impl<> {};
template <class A1, class mt_policy = single_threaded>
class signal1 : public detail::signal_impl<A1> {};
template <class A1, class A2, class mt_policy = single_threaded>
class signal2 : public detail::signal_impl<A1, A2> {};
template <class A1, class A2, class A3, class mt_policy = single_threaded>
class signal3 : public detail::signal_impl<A1, A2, A3> {};
template <class A1, class A2, class A3, class A4, class mt_policy = single_threaded>
class signal4 : public detail::signal_impl<A1, A2, A3, A4> {};

}  // namespace sigslot
