// The formula reference (docs/formulas.md) computes what it says: every line of its table of
// examples is a FORMULA_PARAM of its example model, with the value or the refusal it gives.

#include "appengine/SkinFactoryLoad.h"

#include "serialization/XmlDataObject.h"
#include "support/MarkdownDoc.h"

#include <gtest/gtest.h>

#include <charconv>
#include <memory>
#include <string>

namespace FormulaReference {

using SkinTest::CLoad;

// The formula as a skin file's attribute.
std::string Escaped(const std::string& formula)
{
    const std::unique_ptr<char[]> escaped(Corvel::Serialization::EscapeXmlString(formula.c_str()));
    return escaped ? escaped.get() : "";
}

TEST(FormulaReference, EveryExampleGivesTheValueTheTableSays)
{
    const CorvelTest::CMarkdownDoc doc(CORVEL_FORMULA_REFERENCE);
    ASSERT_FALSE(doc.IsEmpty()) << "cannot read " << CORVEL_FORMULA_REFERENCE;
    const auto models = doc.Blocks("## Examples", "xml");
    ASSERT_EQ(models.size(), 1u);
    const auto rows = doc.TableRows("## Examples");
    ASSERT_GE(rows.size(), 20u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 2u);
        SCOPED_TRACE(row[0]);
        CLoad load("<MODEL>" + models[0].text + "<FORMULA_PARAM id=\"f\" formula=\"" + Escaped(row[0]) + "\"/></MODEL>");
        if (row[1] == "refused") {
            EXPECT_FALSE(load.Parse(false));
            continue;
        }
        ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
        const auto* formula = load.Get<Corvel::DataModel::Objects::IConstCaptureParam>("f");
        ASSERT_TRUE(formula);
        double expected = 0;
        ASSERT_EQ(std::from_chars(row[1].data(), row[1].data() + row[1].size(), expected).ec, std::errc()) << row[1];
        EXPECT_NEAR(formula->GetValue(), expected, 1e-12);
    }
}

} // namespace FormulaReference
