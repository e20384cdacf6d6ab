#pragma once
// Which initial letter a character of a security name begins with, for the
// letter abbreviations of the quick search. The map from GB2312 characters to
// pinyin is filled from the built-in list on a builder thread of its own,
// which emits Ready when it ends.
//
// Threads: Start, Stop and the destructor from the owner's thread; the getters
// from any thread. Until the builder has ended, a Chinese character reads as
// unknown (0). Ready is emitted on the builder thread, where its slots run.
//
//   table.ConnectReady([&](bool complete) { ... });
//   table.Start();
//   char c = table.GetInitial(L'茅');   // 'm', once Ready has come

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

class ELThread;

class PinyinTable final
{
public:
    PinyinTable();
    // Stops the builder and waits for it.
    ~PinyinTable();
    PinyinTable(const PinyinTable&) = delete;
    PinyinTable& operator=(const PinyinTable&) = delete;

    // The slot gets true when the whole list was entered, false when the
    // builder was stopped first.
    boost::signals2::connection ConnectReady(const std::function<void(bool)>& slot);

    // Starts the builder thread; nothing when one was started before.
    void Start();
    // The builder's body.
    void Fill();
    // A running builder ends after its current pair; does not wait.
    void Stop() { m_stop.store(true); }

    // Lower-case initial letter or digit of the character, 0 when none is known.
    char GetInitial(wchar_t c) const;
    // The same for a character given as its two code-page-936 bytes.
    // REQUIRES: two readable bytes.
    char GetInitialGB(const char* bytes) const;

    // True once the builder has ended (complete or stopped).
    bool IsReady() const { return m_filled.load(std::memory_order_acquire); }

    // Entries of the map once the builder has ended, else 0.
    std::size_t TEST_Size() const;
    // Runs on the builder thread once the first entry is in, so a test can
    // act while a fill runs. Before Start.
    void TEST_OnFirstEntry(std::function<void()> hook) { m_testFirstEntry = std::move(hook); }

private:
    // Written by the builder only, before m_filled is set; read after.
    std::map<uint16_t, std::string> m_characters;
    std::atomic<bool> m_filled{false};
    boost::signals2::signal<void(bool)> m_ready;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<ELThread> m_builder;  // owner's thread only
    std::function<void()> m_testFirstEntry;  // set before Start
};
