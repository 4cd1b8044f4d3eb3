/*
 * Turns a decimal mask text into the ascending list of group indices whose bits are set, reading
 * the number modulo 2^groupCount digit by digit. GroupMaskCache memoises these lists per text for
 * the last group count it was asked about, dropping them all when the count changes or clear is
 * called.
 */
#include "editor/GroupMask.h"

#include <cstdint>

namespace GroupMask
{
std::vector<int> selectedGroups (const juce::String& maskText, int groupCount)
{
    std::vector<int> selected;
    if (groupCount <= 0 || maskText.isEmpty())
        return selected;

    // The value modulo 2^groupCount in 32-bit words, least significant first.
    const auto numWords = (size_t) ((groupCount + 31) / 32);
    const int topBits = groupCount % 32;
    // Keeps only the bits below groupCount in the top word; for 40 groups topBits is 8, so the
    // mask is 0xff.
    const uint32_t topMask = topBits == 0 ? 0xffffffffu : ((1u << topBits) - 1u);
    std::vector<uint32_t> words (numWords, 0u);

    for (auto p = maskText.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < '0' || c > '9')
            continue;

        uint64_t carry = (uint64_t) (c - '0');
        // Multiplies the whole number by ten and adds the digit, word by word; the carry out of
        // the last word is dropped, which is the modulo for whole words.
        for (auto& word : words)
        {
            const uint64_t product = (uint64_t) word * 10u + carry;
            word = (uint32_t) product;
            carry = product >> 32;
        }
        // Masking after every digit keeps the same low bits as masking at the end. For 3 groups
        // and "13": 1, then 13 & 7 = 5, selecting groups 0 and 2.
        words.back() &= topMask;
    }

    for (int i = 0; i < groupCount; ++i)
        if ((words[(size_t) i / 32] >> (i % 32)) & 1u)
            selected.push_back (i);
    return selected;
}
} // namespace GroupMask

const std::vector<int>& GroupMaskCache::selectedGroups (const juce::String& maskText, int groupCount)
{
    // A new group count invalidates every reading, since the same text selects different groups.
    if (groupCount != cachedGroupCount)
    {
        readings.clear();
        cachedGroupCount = groupCount;
    }

    auto found = readings.find (maskText);
    // Returned references stay valid across later inserts, since map nodes do not move; they end
    // at clear or a count change.
    if (found == readings.end())
        found = readings.emplace (maskText, GroupMask::selectedGroups (maskText, groupCount)).first;
    return found->second;
}

void GroupMaskCache::clear()
{
    readings.clear();
    cachedGroupCount = -1;
}
