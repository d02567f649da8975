#pragma once

// The parts of a document of docs/ that tests hold to the code: its fenced code blocks and its
// table rows, below a heading.

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace CorvelTest {

class CMarkdownDoc {
public:
    explicit CMarkdownDoc(const std::string& path)
    {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line))
            m_lines.push_back(line);
    }

    bool IsEmpty() const { return m_lines.empty(); }

    // The fenced blocks of the given language ("xml") from the heading ("## Examples") to the next
    // heading of its level or above; each with the last line above it that is not blank (its
    // caption).
    struct SBlock {
        std::string caption;
        std::string text;
    };
    std::vector<SBlock> Blocks(const std::string& heading, const std::string& language) const
    {
        std::vector<SBlock> blocks;
        std::string caption;
        const auto [first, last] = Section(heading);
        for (std::size_t i = first; i < last; ++i) {
            if (m_lines[i] != "```" + language) {
                if (!m_lines[i].empty())
                    caption = m_lines[i];
                continue;
            }
            SBlock block{caption, {}};
            for (++i; i < last && m_lines[i] != "```"; ++i)
                block.text += m_lines[i] + "\n";
            blocks.push_back(block);
        }
        return blocks;
    }

    // The cells of the table rows of the section, header and rule left out, each without its
    // surrounding blanks and code quotes; "\|" is a "|" of the cell.
    std::vector<std::vector<std::string>> TableRows(const std::string& heading) const
    {
        std::vector<std::vector<std::string>> rows;
        const auto [first, last] = Section(heading);
        bool header = true;
        for (std::size_t i = first; i < last; ++i) {
            const std::string& line = m_lines[i];
            if (line.empty() || line[0] != '|') {
                header = true;
                continue;
            }
            if (line.rfind("|---", 0) == 0 || header) {
                header = line.rfind("|---", 0) != 0;
                continue;
            }
            rows.push_back(Cells(line));
        }
        return rows;
    }

private:
    std::pair<std::size_t, std::size_t> Section(const std::string& heading) const
    {
        const std::size_t level = heading.find_first_not_of('#');
        std::size_t first = 0;
        while (first < m_lines.size() && m_lines[first] != heading)
            ++first;
        std::size_t last = first + 1;
        for (; last < m_lines.size(); ++last) {
            const std::size_t hashes = m_lines[last].find_first_not_of('#');
            if (hashes > 0 && hashes <= level && hashes != std::string::npos && m_lines[last][hashes] == ' ')
                break;
        }
        return {first, std::min(last, m_lines.size())};
    }

    static std::vector<std::string> Cells(const std::string& line)
    {
        std::vector<std::string> cells;
        std::string cell;
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
                cell += '|';
                ++i;
            } else if (line[i] == '|') {
                cells.push_back(Trimmed(cell));
                cell.clear();
            } else {
                cell += line[i];
            }
        }
        return cells;
    }

    static std::string Trimmed(const std::string& text)
    {
        const std::size_t begin = text.find_first_not_of(' ');
        if (begin == std::string::npos)
            return {};
        std::string trimmed = text.substr(begin, text.find_last_not_of(' ') - begin + 1);
        if (trimmed.size() >= 2 && trimmed.front() == '`' && trimmed.back() == '`')
            trimmed = trimmed.substr(1, trimmed.size() - 2);
        return trimmed;
    }

    std::vector<std::string> m_lines;
};

} // namespace CorvelTest
