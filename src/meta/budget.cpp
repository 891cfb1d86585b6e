// Property budget: the allowance of a stream and taking units from it.
#include "meta/budget.h"

namespace tj {

u64 PropertyBudgetFor(u32 fileSize) {
    if (fileSize == 0 || fileSize == kUnknownPosition) return kBudgetBase;
    return kBudgetBase + kBudgetPerByte * fileSize;
}

bool TakeBudget(StreamRec* s, u64 units) {
    if (s->propertyBudget < units || s->propertyBudget == 0) {
        s->propertyBudget = 0;
        return false;
    }
    s->propertyBudget -= units;
    return true;
}

}  // namespace tj
