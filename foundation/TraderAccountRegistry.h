#pragma once
// The trading-account data of one connector, keyed by the whole login (server
// and account texts), so two accounts never share one data object. The 32-bit
// hash of the joined texts stays the id that callers compute and pass around.
// Owns its values. One thread: the interface loop's.
//
// Data is the connector's account type, only declared down here; the library
// that defines it enables creation once before the first login:
//
//   g_GlobalConfig.StockAccounts().EnableCreation();   // where Data is complete

#include <cstdint>
#include <map>
#include <string>
#include <vector>

template <typename Data>
class TraderAccountRegistry final
{
public:
    using Login = std::vector<std::string>;

    TraderAccountRegistry() = default;
    ~TraderAccountRegistry() { Clear(); }
    TraderAccountRegistry(const TraderAccountRegistry&) = delete;
    TraderAccountRegistry& operator=(const TraderAccountRegistry&) = delete;

    // REQUIRES: Data is a complete type where this is called.
    void EnableCreation()
    {
        m_create = []() -> Data* { return new Data(); };
        m_destroy = [](Data* data) { delete data; };
    }
    bool CreationEnabled() const { return m_create != nullptr; }

    // The data of the login, created empty when absent; null when creation
    // has not been enabled.
    Data* GetOrCreate(const Login& login, uint32_t id)
    {
        const auto it = m_byLogin.find(login);
        if (it != m_byLogin.end())
            return it->second;
        if (m_create == nullptr)
            return nullptr;
        Data* data = m_create();
        m_byLogin.emplace(login, data);
        m_byId.emplace(id, data);
        return data;
    }

    Data* Find(const Login& login) const
    {
        const auto it = m_byLogin.find(login);
        return it == m_byLogin.end() ? nullptr : it->second;
    }

    // The data whose login has this id; null when none has, and when two
    // logins share it (the id cannot tell which one is meant).
    Data* FindById(uint32_t id) const
    {
        if (m_byId.count(id) != 1)
            return nullptr;
        return m_byId.find(id)->second;
    }
    bool IdShared(uint32_t id) const { return m_byId.count(id) > 1; }

    std::size_t Size() const { return m_byLogin.size(); }

    // Deletes every data object.
    void Clear()
    {
        for (auto& entry : m_byLogin)
            m_destroy(entry.second);
        m_byLogin.clear();
        m_byId.clear();
    }

private:
    Data* (*m_create)() = nullptr;
    void (*m_destroy)(Data*) = nullptr;
    std::map<Login, Data*> m_byLogin;   // owns the values
    std::multimap<uint32_t, Data*> m_byId;
};
