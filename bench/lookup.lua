-- GET /v1/dictionary/lookup over a mix of words: plain, inflected, phrases, unknown.
-- LUMO_TOKEN: the bearer token.
local words = {"resilient", "running", "geese", "better", "look+up", "water", "qzxvq",
               "photosynthesis", "taught", "ice+cream", "run", "Unicorn"}
local token = os.getenv("LUMO_TOKEN")
local n = 0

request = function()
  n = n + 1
  local w = words[(n % #words) + 1]
  return wrk.format("GET", "/v1/dictionary/lookup?word=" .. w .. "&richVi=1",
                    {["Authorization"] = "Bearer " .. token})
end
