#pragma once
// MessageDataPool<T>: the process-wide pool of one payload type of the loop
// messages. The sender takes an object, fills it and posts it; the loop that
// consumes the message gives it back. Objects are reused, never freed while
// the pool lives; the pool deletes every object it holds, idle or in use,
// when it is destroyed. Any thread; each operation holds the pool's lock.
//
//   SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
//   *id = security->GetSecurityID();            // set every field you send
//   loop->PostMessage(FILLER_K, 0, id);
//   ...  // in the consumer, when done with it:
//   PayloadPool<SecurityID_t>().Release(id);

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <type_traits>

// What a refusing ELThread needs of a pool without knowing its type.
class MessageDataPoolBase
{
public:
    // Gives the object back when it is one of this pool's objects in use;
    // true when the pool holds it at all.
    virtual bool GiveBack(const void* object) = 0;

protected:
    MessageDataPoolBase() = default;
    ~MessageDataPoolBase() = default;
};

// Every live pool, so that the payload of a refused message finds its pool.
namespace MessageDataPools {
void Register(MessageDataPoolBase* pool);
void Unregister(MessageDataPoolBase* pool);
// Returns an object to the pool that handed it out; nothing when no pool
// holds it (a null pointer, a number carried in the data word).
void GiveBack(const void* object);
} // namespace MessageDataPools

template <typename T>
class MessageDataPool final : public MessageDataPoolBase
{
public:
    MessageDataPool() { MessageDataPools::Register(this); }
    ~MessageDataPool()
    {
        MessageDataPools::Unregister(this);
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_objects)
            delete entry.first;
        m_objects.clear();
    }
    MessageDataPool(const MessageDataPool&) = delete;
    MessageDataPool& operator=(const MessageDataPool&) = delete;

    // The idle object of the lowest address, with whatever content its last
    // user left, or a new default-constructed one; marked in use.
    T* Acquire()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_objects) {
            if (!entry.second) {
                entry.second = true;
                return entry.first;
            }
        }
        T* object = new T();
        m_objects.emplace(object, true);
        return object;
    }

    // Marks the object idle. A pointer the pool does not hold is adopted: the
    // pool owns it from now on and deletes it at its end.
    void Release(T* object)
    {
        if (object == nullptr)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_objects[object] = false;
    }

    // Objects handed out and not given back.
    std::size_t InUse() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::size_t count = 0;
        for (const auto& entry : m_objects)
            count += entry.second ? 1 : 0;
        return count;
    }

    bool GiveBack(const void* object) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_objects.find(object);
        if (it == m_objects.end())
            return false;
        it->second = false;
        return true;
    }

private:
    mutable std::mutex m_mutex;
    // Ordered by address; true while handed out. Guarded by m_mutex.
    std::map<T*, bool, std::less<>> m_objects;
};

// Pools of several payload types, built in the order listed and destroyed in
// the reverse order. Get<T>() is the pool of T; a type not listed does not
// compile.
template <typename... Ts>
class PayloadPoolSet;

template <>
class PayloadPoolSet<>
{
public:
    // Reached only for a type that no pool of the set holds.
    template <typename U>
    MessageDataPool<U>& Get() = delete;
};

template <typename T, typename... Rest>
class PayloadPoolSet<T, Rest...>
{
    static_assert((!std::is_same_v<T, Rest> && ...), "one pool per payload type");

public:
    template <typename U>
    MessageDataPool<U>& Get()
    {
        if constexpr (std::is_same_v<U, T>)
            return m_first;
        else
            return m_rest.template Get<U>();
    }

private:
    // Members, not bases: members are built in declaration order.
    MessageDataPool<T> m_first;
    PayloadPoolSet<Rest...> m_rest;
};
