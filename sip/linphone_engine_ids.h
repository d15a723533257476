#pragma once

#include <map>
#include <utility>

// The phone's small integer ids for engine objects (calls, accounts, later buddies). The lowest
// free id is handed out, as the phone's limits expect (at most 32 calls). Each entry owns its
// object handle (a LinphonePtr holding one reference) and the adapter's own data about it.
template <typename Handle, typename Data>
class EngineIds
{
public:
    struct Entry
    {
        Handle handle;
        Data data;
    };

    // The lowest free id, or -1 when `limit` ids are in use.
    int freeId(int limit) const
    {
        int id = 0;
        for (const auto &entry : m_entries) {
            if (entry.first != id)
                break;
            ++id;
        }
        return id < limit ? id : -1;
    }

    void insert(int id, Handle handle, Data data)
    {
        m_entries.insert_or_assign(id, Entry{std::move(handle), std::move(data)});
    }

    Entry *find(int id)
    {
        const auto found = m_entries.find(id);
        return found == m_entries.end() ? nullptr : &found->second;
    }

    const Entry *find(int id) const
    {
        const auto found = m_entries.find(id);
        return found == m_entries.end() ? nullptr : &found->second;
    }

    // The id whose handle holds `object`, or -1.
    template <typename Object>
    int idOf(const Object *object) const
    {
        for (const auto &[id, entry] : m_entries) {
            if (entry.handle.get() == object)
                return id;
        }
        return -1;
    }

    void remove(int id) { m_entries.erase(id); }
    void clear() { m_entries.clear(); }
    bool empty() const { return m_entries.empty(); }

    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    std::map<int, Entry> m_entries;
};
